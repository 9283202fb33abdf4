// ims-setup, run as a child process on temporary folders: what a fresh shop folder holds,
// the refusals, the terminal prompt and the demo shop.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/passwords.h"
#include "data/sqlite.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const kPictures[] = {"catlogin.jpg", "brelvane.png", "menu_im.png",
                                 "cat.jpg",      "kitten.jpg",   "kitten2.jpg"};

using ims::test::read_file;

struct Result {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

class Setup : public ::testing::Test {
protected:
    void SetUp() override { ims::init_crypto(); }

    // Runs ims-setup with the given arguments, stdin from `input` (a file, never a terminal)
    // and extra environment settings; IMS_ASSETS only when the test gives it.
    Result run(const std::vector<std::string>& args, const std::string& input,
               const std::map<std::string, std::string>& env = {},
               const fs::path& exe = IMS_SETUP_EXE) {
        const fs::path in = tmp_ / "stdin", out = tmp_ / "stdout", err = tmp_ / "stderr";
        std::ofstream(in, std::ios::binary) << input;
        const pid_t pid = fork();
        if (pid == 0) {
            const int i = open(in.c_str(), O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (i < 0 || o < 0 || e < 0) _exit(127);
            dup2(i, 0);
            dup2(o, 1);
            dup2(e, 2);
            unsetenv("IMS_ASSETS");
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        Result r;
        int ws = 0;
        waitpid(pid, &ws, 0);
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    std::string admin_pass() {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT pass FROM employee WHERE utype = ?");
        q.bind(1, "Admin");
        EXPECT_TRUE(q.executeStep());
        return q.getColumn(0).getText();
    }

    ims::test::TempFolder folder_{"setup-test"};
    fs::path tmp_ = folder_.path, shop_ = tmp_ / "shop";
};

std::vector<std::string> columns(SQLite::Database& db, const std::string& table) {
    // PRAGMA arguments cannot be bound; the table names here are fixed.
    SQLite::Statement q(db, "PRAGMA table_info(" + table + ")");
    std::vector<std::string> names;
    while (q.executeStep()) names.push_back(q.getColumn(1).getText());
    return names;
}

int count(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt();
}

TEST_F(Setup, PreparesAFreshShopFolder) {
    const std::string password = "Tea & 'biscuits' 100%";
    const Result r =
        run({shop_.string()}, password + "\r\n", {{"IMS_ASSETS", IMS_SOURCE_PICTURES}});
    ASSERT_EQ(r.status, 0) << r.err;

    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    using V = std::vector<std::string>;
    EXPECT_EQ(columns(db, "employee"), (V{"eid", "name", "email", "gender", "contact", "dob", "doj",
                                          "pass", "utype", "address", "salary"}));
    EXPECT_EQ(columns(db, "supplier"), (V{"invoice", "name", "contact", "desc"}));
    EXPECT_EQ(columns(db, "category"), (V{"cid", "name"}));
    EXPECT_EQ(columns(db, "product"),
              (V{"pid", "Category", "Supplier", "name", "price", "qty", "status"}));
    EXPECT_EQ(columns(db, "storeinfo"), (V{"sid", "store_name", "license", "address"}));

    EXPECT_EQ(count(db, "SELECT count(*) FROM storeinfo"), 1);
    SQLite::Statement store(db, "SELECT store_name, address FROM storeinfo");
    ASSERT_TRUE(store.executeStep());
    EXPECT_FALSE(store.getColumn(0).getString().empty());
    const std::string address = store.getColumn(1).getString();
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(address.back(), '\n');

    EXPECT_EQ(count(db, "SELECT count(*) FROM employee"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM employee WHERE utype = 'Admin'"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM product"), 0);
    const std::string pass = admin_pass();
    EXPECT_EQ(pass.rfind("$argon2id$", 0), 0u) << pass;
    // The CR of a CRLF line end is not part of the password.
    EXPECT_TRUE(ims::check_password(password, pass));
    EXPECT_FALSE(ims::check_password(password + "\r", pass));

    EXPECT_TRUE(fs::is_directory(shop_ / "bill"));
    EXPECT_TRUE(fs::is_empty(shop_ / "bill"));
    for (const char* name : kPictures) {
        EXPECT_TRUE(fs::is_regular_file(shop_ / "images" / name)) << name;
        EXPECT_EQ(read_file(shop_ / "images" / name),
                  read_file(fs::path(IMS_SOURCE_PICTURES) / name))
            << name;
    }
    const std::string ini = read_file(shop_ / "ims.ini");
    for (const char* key :
         {"[login]", "notice=", "[footer]", "web=", "email=", "[print]", "command=lp"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
    // Nothing anywhere in the folder holds the password as typed.
    EXPECT_EQ(read_file(shop_ / "ims.db").find(password), std::string::npos);
    EXPECT_EQ(r.out.find(password), std::string::npos);
}

TEST_F(Setup, RefusesAFolderThatHoldsADatabase) {
    ASSERT_EQ(run({shop_.string()}, "first\n").status, 0);
    const std::string before = read_file(shop_ / "ims.db");
    const auto stamp = fs::last_write_time(shop_ / "ims.db");
    fs::remove(shop_ / "ims.ini");

    const Result again = run({shop_.string()}, "second\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("ims.db already exists"), std::string::npos) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);
    EXPECT_EQ(fs::last_write_time(shop_ / "ims.db"), stamp);
    EXPECT_FALSE(fs::exists(shop_ / "ims.ini"));
    EXPECT_TRUE(ims::check_password("first", admin_pass()));

    const Result demo = run({"--demo", shop_.string()}, "");
    EXPECT_EQ(demo.status, 1);
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);
}

TEST_F(Setup, RefusesAFolderOrALinkNamedImsDb) {
    fs::create_directories(shop_ / "ims.db");
    EXPECT_EQ(run({shop_.string()}, "pw\n").status, 1);
    EXPECT_FALSE(fs::exists(shop_ / "bill"));

    // Even a link to an empty file: what it names is not this folder's to fill.
    const fs::path other = tmp_ / "other";
    fs::create_directories(other);
    std::ofstream(tmp_ / "empty.db").flush();
    fs::create_symlink(tmp_ / "empty.db", other / "ims.db");
    EXPECT_EQ(run({other.string()}, "pw\n").status, 1);
    EXPECT_EQ(fs::file_size(tmp_ / "empty.db"), 0u);
    EXPECT_FALSE(fs::exists(other / "images"));
}

TEST_F(Setup, AnEmptyImsDbLeftByTheTillBecomesTheShop) {
    // The till started in a folder without a shop leaves an empty ims.db there.
    fs::create_directories(shop_);
    { SQLite::Database left = ims::open_db((shop_ / "ims.db").string()); }
    ASSERT_EQ(fs::file_size(shop_ / "ims.db"), 0u);
    fs::permissions(shop_ / "ims.db", fs::perms::others_read, fs::perm_options::add);

    const Result r = run({shop_.string()}, "pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(count(db, "SELECT count(*) FROM storeinfo"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM employee"), 1);
    EXPECT_TRUE(ims::check_password("pw", admin_pass()));
    EXPECT_TRUE(fs::is_directory(shop_ / "bill"));
    EXPECT_TRUE(fs::is_regular_file(shop_ / "images" / "kitten.jpg"));
    EXPECT_EQ(fs::status(shop_ / "ims.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);  // as a file made by the tool

    // Now it holds the shop, and a second run leaves it alone.
    const std::string before = read_file(shop_ / "ims.db");
    const Result again = run({"--demo", shop_.string()}, "");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("ims.db already exists"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);
}

TEST_F(Setup, AnEmptyPasswordIsRefusedAndNothingIsMade) {
    for (const std::string input : {"", "\n", "\r\n"}) {
        const Result r = run({shop_.string()}, input);
        EXPECT_EQ(r.status, 1) << "input of " << input.size() << " chars";
        EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(shop_)) << "input of " << input.size() << " chars";
    }
}

TEST_F(Setup, OnlyTheFirstLineIsThePassword) {
    ASSERT_EQ(run({shop_.string()}, "open sesame\nsecond line\n").status, 0);
    EXPECT_TRUE(ims::check_password("open sesame", admin_pass()));
    // A password without a final line break is taken as it is.
    const fs::path other = tmp_ / "other";
    ASSERT_EQ(run({other.string()}, "no newline").status, 0);
    shop_ = other;
    EXPECT_TRUE(ims::check_password("no newline", admin_pass()));
}

TEST_F(Setup, MissingPicturesAreAnErrorBeforeAnythingIsWritten) {
    const fs::path partial = tmp_ / "pictures";
    fs::create_directories(partial);
    for (const char* name : kPictures)
        if (std::string(name) != "kitten2.jpg")
            fs::copy_file(fs::path(IMS_SOURCE_PICTURES) / name, partial / name);

    Result r = run({shop_.string()}, "pw\n", {{"IMS_ASSETS", partial.string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kitten2.jpg"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(shop_));

    r = run({shop_.string()}, "pw\n", {{"IMS_ASSETS", (tmp_ / "nowhere").string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, AMovedInstallFindsThePicturesBesideIt) {
    // PREFIX/bin/ims-setup with its pictures in PREFIX/share/ims/images.
    const fs::path prefix = tmp_ / "moved";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "ims" / "images");
    fs::copy_file(IMS_SETUP_EXE, prefix / "bin" / "ims-setup");
    for (const char* name : kPictures)
        std::ofstream(prefix / "share" / "ims" / "images" / name) << "moved " << name;

    const Result r = run({"--demo", shop_.string()}, "", {}, prefix / "bin" / "ims-setup");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : kPictures)
        EXPECT_EQ(read_file(shop_ / "images" / name), std::string("moved ") + name);
}

TEST_F(Setup, KeepsPicturesAndSettingsAlreadyInTheFolder) {
    fs::create_directories(shop_ / "images");
    std::ofstream(shop_ / "images" / "cat.jpg") << "our own cat";
    std::ofstream(shop_ / "ims.ini") << "[print]\ncommand=lpr\n";
    ASSERT_EQ(run({shop_.string()}, "pw\n").status, 0);
    EXPECT_EQ(read_file(shop_ / "images" / "cat.jpg"), "our own cat");
    EXPECT_EQ(read_file(shop_ / "ims.ini"), "[print]\ncommand=lpr\n");
    EXPECT_TRUE(fs::is_regular_file(shop_ / "images" / "kitten.jpg"));
}

TEST_F(Setup, AFolderWithBillsButNoDatabaseKeepsItsBills) {
    // A shop folder whose database was removed for fresh demo accounts: only ims.db is made.
    fs::create_directories(shop_ / "bill");
    fs::create_directories(shop_ / "images");
    std::ofstream(shop_ / "bill" / "1407095032024.txt") << "a sale\n";
    std::ofstream(shop_ / "images" / "kitten.jpg") << "our own kitten";
    const Result r = run({"--demo", shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(shop_ / "bill" / "1407095032024.txt"), "a sale\n");
    EXPECT_EQ(read_file(shop_ / "images" / "kitten.jpg"), "our own kitten");
    std::vector<std::string> bills;
    for (const auto& entry : fs::directory_iterator(shop_ / "bill"))
        bills.push_back(entry.path().filename().string());
    EXPECT_EQ(bills, std::vector<std::string>{"1407095032024.txt"});
    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM employee"), 2);
}

TEST_F(Setup, BadArgumentsChangeNothing) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--bogus", shop_.string()}, {shop_.string(), (tmp_ / "b").string()}}) {
        const Result r = run(args, "pw\n");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, DemoShopPrintsTwoWorkingPasswords) {
    // Demo mode reads nothing: this input must not become a password.
    const Result r = run({"--demo", shop_.string()}, "typed\n");
    ASSERT_EQ(r.status, 0) << r.err;

    const std::regex line(R"((Admin|Employee): ID (\S+)  password ([^\s]+)\n)");
    std::map<std::string, std::pair<std::string, std::string>> printed;  // utype -> eid, pw
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
        printed[(*it)[1]] = {(*it)[2], (*it)[3]};
    ASSERT_EQ(printed.size(), 2u) << r.out;

    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(count(db, "SELECT count(*) FROM employee"), 2);
    for (const auto& [utype, account] : printed) {
        const auto& [eid, pw] = account;
        EXPECT_GE(pw.size(), 12u);
        EXPECT_EQ(pw.find_first_of("0O1lI"), std::string::npos) << pw;
        SQLite::Statement q(db, "SELECT pass, utype FROM employee WHERE eid = ?");
        q.bind(1, eid);
        ASSERT_TRUE(q.executeStep()) << eid;
        EXPECT_EQ(q.getColumn(1).getString(), utype);
        const std::string stored = q.getColumn(0).getString();
        EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
        EXPECT_TRUE(ims::check_password(pw, stored)) << utype;
        EXPECT_FALSE(ims::check_password("typed", stored));
    }
    EXPECT_NE(printed["Admin"].second, printed["Employee"].second);

    EXPECT_GE(count(db, "SELECT count(*) FROM category"), 2);
    EXPECT_GE(count(db, "SELECT count(*) FROM supplier"), 2);
    EXPECT_GE(count(db, "SELECT count(*) FROM product"), 10);
    EXPECT_GE(count(db, "SELECT count(*) FROM product WHERE status = 'Active'"), 1);
    EXPECT_GE(count(db, "SELECT count(*) FROM product WHERE status = 'Inactive'"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM product WHERE status NOT IN ('Active', 'Inactive')"),
              0);
    EXPECT_GE(count(db, "SELECT count(*) FROM product WHERE name LIKE '%Basmati Rice%'"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM storeinfo"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM supplier WHERE \"desc\" NOT LIKE '%' || char(10)"),
              0);

    // Every product names a category and a supplier that exist, with a price and a stock
    // that the till can read.
    SQLite::Statement p(db, "SELECT Category, Supplier, price, qty FROM product");
    while (p.executeStep()) {
        SQLite::Statement c(db, "SELECT count(*) FROM category WHERE name = ?");
        c.bind(1, p.getColumn(0).getString());
        ASSERT_TRUE(c.executeStep());
        EXPECT_EQ(c.getColumn(0).getInt(), 1) << p.getColumn(0).getString();
        SQLite::Statement s(db, "SELECT count(*) FROM supplier WHERE name = ?");
        s.bind(1, p.getColumn(1).getString());
        ASSERT_TRUE(s.executeStep());
        EXPECT_EQ(s.getColumn(0).getInt(), 1) << p.getColumn(1).getString();
        EXPECT_TRUE(std::regex_match(p.getColumn(2).getString(), std::regex(R"(\d+\.\d\d)")));
        EXPECT_TRUE(std::regex_match(p.getColumn(3).getString(), std::regex(R"(\d+)")));
    }
}

TEST_F(Setup, TwoDemoShopsGetDifferentPasswords) {
    const Result a = run({"--demo", (tmp_ / "a").string()}, "");
    const Result b = run({"--demo", (tmp_ / "b").string()}, "");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(a.out, b.out);
}

// ---- the terminal prompt, through a pseudo-terminal -----------------------------------

class Terminal {
public:
    explicit Terminal(const std::string& dir) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execl(IMS_SETUP_EXE, IMS_SETUP_EXE, dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }

    // Reads until the text has appeared (true) or the child has closed the terminal (false).
    bool wait_for(const std::string& text) {
        while (seen_.find(text, from_) == std::string::npos) {
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            seen_.append(buf, static_cast<size_t>(n));
        }
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int finish() {
        char buf[256];
        for (;;) {  // to the end: the read fails once the child has closed the terminal
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            seen_.append(buf, static_cast<size_t>(n));
        }
        int ws = 0;
        waitpid(pid_, &ws, 0);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    const std::string& transcript() const { return seen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
    size_t from_ = 0;
};

TEST_F(Setup, OnATerminalAsksTwiceWithoutEcho) {
    Terminal t(shop_.string());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();
    t.type("Marmalade 7\n");
    ASSERT_TRUE(t.wait_for("again: ")) << t.transcript();
    t.type("Marmalade 7\n");
    EXPECT_EQ(t.finish(), 0) << t.transcript();
    EXPECT_EQ(t.transcript().find("Marmalade"), std::string::npos) << t.transcript();
    EXPECT_TRUE(ims::check_password("Marmalade 7", admin_pass()));
}

TEST_F(Setup, OnATerminalTwoDifferentPasswordsAreRefused) {
    Terminal t(shop_.string());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();
    t.type("Marmalade 7\n");
    ASSERT_TRUE(t.wait_for("again: ")) << t.transcript();
    t.type("Marmalade 8\n");
    EXPECT_EQ(t.finish(), 1);
    EXPECT_NE(t.transcript().find("differ"), std::string::npos) << t.transcript();
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, OnATerminalAnEmptyPasswordIsRefused) {
    Terminal t(shop_.string());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();
    t.type("\n");
    EXPECT_EQ(t.finish(), 1);
    EXPECT_NE(t.transcript().find("empty"), std::string::npos) << t.transcript();
    EXPECT_FALSE(fs::exists(shop_));
}

}  // namespace
