// ims-setup, run as a child process on temporary folders: what a fresh shop folder holds,
// the store's details it takes, the refusals, the terminal prompts and the demo shop.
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
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/shop.h"
#include "data/shop_make.h"
#include "data/sqlite.h"
#include "data/tables.h"
#include "rows.h"
#include "server/private_server.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

const char* const kPictures[] = {"catlogin.jpg", "brelvane.png", "menu_im.png",
                                 "cat.jpg",      "kitten.jpg",   "kitten2.jpg"};

using ims::test::read_file;

using Result = ims::test::ToolResult;

class Setup : public ::testing::Test {
protected:
    void SetUp() override { ims::init_crypto(); }

    // Runs ims-setup with the given arguments, stdin from `input` (a file, never a terminal)
    // and extra environment settings; IMS_ASSETS only when the test gives it.
    Result run(const std::vector<std::string>& args, const std::string& input,
               const std::map<std::string, std::string>& env = {},
               const fs::path& exe = IMS_SETUP_EXE) {
        return ims::test::run_tool(exe, args, input, tmp_, env);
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

// The store row's name and address and the footer's lines of the shop in the folder, as the
// program reads them when it starts there.
std::vector<std::string> store_details(const fs::path& folder) {
    const ims::Shop shop(folder);
    const std::vector<ims::Row> rows =
        shop.open().query("SELECT store_name, address FROM storeinfo");
    if (rows.size() != 1) return {};
    return {rows[0].at(0), rows[0].at(1), shop.settings().web_address,
            shop.settings().support_email};
}

const std::vector<std::string> kDefaultDetails = {"My Shop", "1 Main Street\nYour Town\n",
                                                  "www.example.com", "support@example.com"};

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
    ASSERT_EQ(run({shop_.string()}, "first key 1\n").status, 0);
    const std::string before = read_file(shop_ / "ims.db");
    const auto stamp = fs::last_write_time(shop_ / "ims.db");
    fs::remove(shop_ / "ims.ini");

    const Result again = run({shop_.string()}, "second key 2\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("ims.db already exists"), std::string::npos) << again.err;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);
    EXPECT_EQ(fs::last_write_time(shop_ / "ims.db"), stamp);
    EXPECT_FALSE(fs::exists(shop_ / "ims.ini"));
    EXPECT_TRUE(ims::check_password("first key 1", admin_pass()));

    const Result demo = run({"--demo", shop_.string()}, "");
    EXPECT_EQ(demo.status, 1);
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);
}

TEST_F(Setup, RefusesAFolderOrALinkNamedImsDb) {
    fs::create_directories(shop_ / "ims.db");
    EXPECT_EQ(run({shop_.string()}, "Plum jam 3\n").status, 1);
    EXPECT_FALSE(fs::exists(shop_ / "bill"));

    // Even a link to an empty file: what it names is not this folder's to fill.
    const fs::path other = tmp_ / "other";
    fs::create_directories(other);
    std::ofstream(tmp_ / "empty.db").flush();
    fs::create_symlink(tmp_ / "empty.db", other / "ims.db");
    EXPECT_EQ(run({other.string()}, "Plum jam 3\n").status, 1);
    EXPECT_EQ(fs::file_size(tmp_ / "empty.db"), 0u);
    EXPECT_FALSE(fs::exists(other / "images"));
}

TEST_F(Setup, AnEmptyImsDbLeftByTheTillBecomesTheShop) {
    // The till started in a folder without a shop leaves an empty ims.db there.
    fs::create_directories(shop_);
    { SQLite::Database left = ims::open_db((shop_ / "ims.db").string()); }
    ASSERT_EQ(fs::file_size(shop_ / "ims.db"), 0u);
    fs::permissions(shop_ / "ims.db", fs::perms::others_read, fs::perm_options::add);

    const Result r = run({shop_.string()}, "Plum jam 3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(count(db, "SELECT count(*) FROM storeinfo"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM employee"), 1);
    EXPECT_TRUE(ims::check_password("Plum jam 3", admin_pass()));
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

TEST_F(Setup, AShortPasswordIsRefusedAndNothingIsMade) {
    // Seven characters, the second in nine bytes.
    for (const std::string seven : {"Seven77\n", "Caf\xc3\xa9 au\n"}) {
        const Result r = run({shop_.string()}, seven);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ims-setup: the password must be at least 8 characters\n");
        EXPECT_FALSE(fs::exists(shop_));
    }
}

TEST_F(Setup, TheStoreOptionsGoToTheStoreRowAndTheFooter) {
    const Result r =
        run({"--store-name", "Cr\xc3\xa8me & Crumb", "--address", "4 Mill Lane\nHebden", "--web",
             "crumb.example, est. 1998", "--email", "\"orders\"@crumb.example", shop_.string()},
            "Long key 99\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(store_details(shop_),
              (std::vector<std::string>{"Cr\xc3\xa8me & Crumb", "4 Mill Lane\nHebden\n",
                                        "crumb.example, est. 1998", "\"orders\"@crumb.example"}));
    EXPECT_TRUE(ims::check_password("Long key 99", admin_pass()));

    // An empty value is the default; the demo has its own store.
    const fs::path demo = tmp_ / "demo";
    ASSERT_EQ(
        run({"--demo", "--web", "", "--email", "till@lark.example", demo.string()}, "").status, 0);
    EXPECT_EQ(store_details(demo),
              (std::vector<std::string>{"Brelvane Corner Shop", "12 Market Street\nRiverside\n",
                                        "www.example.com", "till@lark.example"}));
}

TEST_F(Setup, WithoutATerminalTheDetailsNotGivenAreTheDefaultsAndNothingMoreIsRead) {
    const Result r = run({shop_.string()}, "Long key 99\nCorner Shop\n2 High St\n\nweb\nmail\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(store_details(shop_), kDefaultDetails);
    EXPECT_TRUE(ims::check_password("Long key 99", admin_pass()));
    EXPECT_EQ(r.err, "");  // no questions
    const Result given =
        run({"--store-name", "Corner Shop", (tmp_ / "b").string()}, "Long key 99\n");
    ASSERT_EQ(given.status, 0) << given.err;
    std::vector<std::string> expected = kDefaultDetails;
    expected[0] = "Corner Shop";
    EXPECT_EQ(store_details(tmp_ / "b"), expected);
}

TEST_F(Setup, StoreDetailsThatCannotBeShownAreRefusedBeforeThePassword) {
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--store-name", "Two\nlines"}, "the store's name must be one line"},
        {{"--web", "a\rb"}, "the footer's web line must be one line"},
        {{"--address", "Caf\xe9 Street"}, "the store's address is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(shop_.string());
        const Result r = run(args, "Long key 99\n");
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_EQ(r.err, "ims-setup: " + c.said + "; nothing was changed\n");
        EXPECT_FALSE(fs::exists(shop_)) << c.said;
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

    Result r = run({shop_.string()}, "Plum jam 3\n", {{"IMS_ASSETS", partial.string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kitten2.jpg"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(shop_));

    r = run({shop_.string()}, "Plum jam 3\n", {{"IMS_ASSETS", (tmp_ / "nowhere").string()}});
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
    ASSERT_EQ(run({shop_.string()}, "Plum jam 3\n").status, 0);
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
             {},
             {"--bogus", shop_.string()},
             {shop_.string(), (tmp_ / "b").string()},
             {"--store-name", shop_.string()},  // the folder is taken as the name: no folder
             {"--web", "a", "--web", "b", shop_.string()},
             {shop_.string(), "--email", "a"},
             {"--copy-to", "host=/nowhere", "--store-name", "a", shop_.string()},
             {"--admin", "--new"},
             {"--admin", "--new", "--new", shop_.string()},
             {"--admin", "--new", shop_.string(), (tmp_ / "b").string()}}) {
        const Result r = run(args, "Plum jam 3\n");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, DemoShopPrintsTwoWorkingPasswords) {
    // Demo mode reads nothing: this input must not become a password.
    const Result r = run({"--demo", shop_.string()}, "typed\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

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
    explicit Terminal(const std::string& dir) : Terminal(std::vector<std::string>{dir}) {}
    explicit Terminal(const std::vector<std::string>& args) {
        std::vector<char*> argv{const_cast<char*>(IMS_SETUP_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            execv(IMS_SETUP_EXE, argv.data());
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

// Answers the store's questions on the terminal with Enter: the defaults.
void take_the_store_defaults(Terminal& t) {
    for (const char* prompt :
         {"Store name [My Shop]: ", "Address, first line [1 Main Street / Your Town]: ",
          "Web line of the footer [www.example.com]: ",
          "Email line of the footer [support@example.com]: "}) {
        ASSERT_TRUE(t.wait_for(prompt)) << t.transcript();
        t.type("\n");
    }
}

TEST_F(Setup, OnATerminalAsksTwiceWithoutEcho) {
    Terminal t(shop_.string());
    ASSERT_TRUE(t.started());
    take_the_store_defaults(t);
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
    take_the_store_defaults(t);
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
    take_the_store_defaults(t);
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();
    t.type("\n");
    EXPECT_EQ(t.finish(), 1);
    EXPECT_NE(t.transcript().find("empty"), std::string::npos) << t.transcript();
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, OnATerminalAShortPasswordIsRefusedBeforeItIsTypedAgain) {
    Terminal t(
        {"--store-name", "Tea Rooms", "--address", "", "--web", "", "--email", "", shop_.string()});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();  // every detail given
    t.type("Seven77\n");
    EXPECT_EQ(t.finish(), 1);
    EXPECT_NE(t.transcript().find("ims-setup: the password must be at least 8 characters"),
              std::string::npos)
        << t.transcript();
    EXPECT_EQ(t.transcript().find("again"), std::string::npos) << t.transcript();
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(Setup, OnATerminalAsksTheStoreDetailsNotGiven) {
    Terminal t({"--web", "rooms.example", shop_.string()});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Store name [My Shop]: ")) << t.transcript();
    t.type("Tea Rooms\n");
    ASSERT_TRUE(t.wait_for("Address, first line [1 Main Street / Your Town]: ")) << t.transcript();
    t.type("3 Bridge Street\n");
    ASSERT_TRUE(t.wait_for("Address, line 2 [no more lines]: ")) << t.transcript();
    t.type("Ely\n");
    ASSERT_TRUE(t.wait_for("Address, line 3 [no more lines]: ")) << t.transcript();
    t.type("\n");
    ASSERT_TRUE(t.wait_for("Email line of the footer [support@example.com]: ")) << t.transcript();
    t.type("\n");
    ASSERT_TRUE(t.wait_for("Admin account: ")) << t.transcript();
    t.type("Marmalade 7\n");
    ASSERT_TRUE(t.wait_for("again: ")) << t.transcript();
    t.type("Marmalade 7\n");
    EXPECT_EQ(t.finish(), 0) << t.transcript();
    EXPECT_EQ(t.transcript().find("Web line"), std::string::npos) << t.transcript();  // given
    EXPECT_EQ(store_details(shop_),
              (std::vector<std::string>{"Tea Rooms", "3 Bridge Street\nEly\n", "rooms.example",
                                        "support@example.com"}));
}

// ---- --admin: the way back into the back office -----------------------------------------

// Every row of every table, each value as its text, for "nothing else changed".
std::map<std::string, std::vector<std::vector<std::string>>> all_rows(const fs::path& db_file) {
    SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY);
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    for (const char* table : {"employee", "supplier", "category", "product", "storeinfo"}) {
        SQLite::Statement q(db, std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid");
        while (q.executeStep()) {
            std::vector<std::string> row;
            for (int i = 0; i < q.getColumnCount(); ++i) row.push_back(q.getColumn(i).getString());
            rows[table].push_back(row);
        }
    }
    return rows;
}

TEST_F(Setup, AdminSetsANewPasswordOrAddsAnAdminAndChangesNothingElse) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    std::ofstream(shop_ / "bill" / "1.txt") << "a bill\n";
    const fs::path db = shop_ / "ims.db";
    const std::string ini = read_file(shop_ / "ims.ini");

    // A new password for the existing Admin 1001: only its pass changes.
    auto before = all_rows(db);
    Result r = run({"--admin", shop_.string()}, "1001\nNew key 9\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1001 has a new password"), std::string::npos) << r.out;
    auto after = all_rows(db);
    ASSERT_EQ(after["employee"].size(), 2u);
    const std::string pass = after["employee"][0][8];
    EXPECT_TRUE(ims::check_password("New key 9", pass));
    EXPECT_NE(pass, before["employee"][0][8]);
    after["employee"][0][8] = before["employee"][0][8];
    EXPECT_EQ(after, before);

    // A new Admin account: one row more, of user type Admin, with --new when the input is not a
    // terminal.
    r = run({"--admin", "--new", shop_.string()}, "A7\nSecond key\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Added the Admin account A7"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "No account A7 yet: it is added, of user type Admin.\n");
    after = all_rows(db);
    ASSERT_EQ(after["employee"].size(), 3u);
    const std::vector<std::string> added = after["employee"][2];
    EXPECT_EQ(added[1], "A7");
    EXPECT_EQ(added[2], "Administrator");
    EXPECT_EQ(added[9], "Admin");
    EXPECT_TRUE(ims::check_password("Second key", added[8]));
    after["employee"].pop_back();
    after["employee"][0][8] = before["employee"][0][8];
    EXPECT_EQ(after, before);
    EXPECT_EQ(read_file(shop_ / "ims.ini"), ini);
    EXPECT_EQ(read_file(shop_ / "bill" / "1.txt"), "a bill\n");
    // Nothing anywhere holds a password as typed.
    EXPECT_EQ(read_file(db).find("Second key"), std::string::npos);
    EXPECT_EQ((r.out + r.err).find("Second key"), std::string::npos);
}

TEST_F(Setup, AdminRefusesWhatItMustNotDoAndChangesNothing) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    const std::string db_bytes = read_file(shop_ / "ims.db");
    const struct {
        const char* what;
        std::string input;
        const char* said;
    } cases[] = {
        {"an Employee account", "1002\nLong key 9\n", "user type Employee"},
        {"an empty ID", "\nLong key 9\n", "ID must not be empty"},
        {"no ID at all", "", "ID must not be empty"},
        {"an empty password", "1001\n\n", "password must not be empty"},
        {"no password line", "1001\n", "password must not be empty"},
        {"a password of seven characters", "1001\nSeven77\n",
         "the password must be at least 8 characters"},
        // A mistyped ID is no new Admin account unless --new says so.
        {"an ID that is no account's, without --new", "1O01\nLong key 9\n",
         "there is no account 1O01; ims-setup --admin --new adds it as a new Admin account. "
         "Nothing was changed"},
    };
    for (const auto& c : cases) {
        const Result r = run({"--admin", shop_.string()}, c.input);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(shop_ / "ims.db"), db_bytes) << c.what;
    }
    // A folder without a shop is not made into one.
    for (const fs::path& dir : {tmp_ / "missing", tmp_ / "empty"}) {
        if (dir.filename() == "empty") {
            fs::create_directories(dir);
            std::ofstream(dir / "ims.db").flush();
        }
        const Result r = run({"--admin", dir.string()}, "1001\nLong key 9\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("holds no shop"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
    EXPECT_EQ(fs::file_size(tmp_ / "empty" / "ims.db"), 0u);
}

TEST_F(Setup, AdminOnATerminalAsksBeforeAddingAnAccount) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    const std::string db_bytes = read_file(shop_ / "ims.db");
    {
        Terminal t({"--admin", shop_.string()});
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("ID of the Admin account: ")) << t.transcript();
        t.type("1O01\n");
        ASSERT_TRUE(t.wait_for("No account 1O01 yet: add a new Admin account with this ID? [y/N] "))
            << t.transcript();
        t.type("\n");  // no
        EXPECT_EQ(t.finish(), 1) << t.transcript();
        EXPECT_NE(t.transcript().find("no new one was added; nothing was changed"),
                  std::string::npos)
            << t.transcript();
        EXPECT_EQ(read_file(shop_ / "ims.db"), db_bytes);
    }
    Terminal t({"--admin", shop_.string()});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("ID of the Admin account: ")) << t.transcript();
    t.type("A7\n");
    ASSERT_TRUE(t.wait_for("[y/N] ")) << t.transcript();
    t.type("y\n");
    ASSERT_TRUE(t.wait_for("No account A7 yet: it is added, of user type Admin."))
        << t.transcript();
    ASSERT_TRUE(t.wait_for("New password for A7: ")) << t.transcript();
    t.type("Quince 44\n");
    ASSERT_TRUE(t.wait_for("again: ")) << t.transcript();
    t.type("Quince 44\n");
    EXPECT_EQ(t.finish(), 0) << t.transcript();
    SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT pass FROM employee WHERE eid = 'A7' AND utype = 'Admin'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_TRUE(ims::check_password("Quince 44", q.getColumn(0).getString()));
}

TEST_F(Setup, AdminOnATerminalAsksForTheIdAndTwiceForThePassword) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    Terminal t({"--admin", shop_.string()});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("ID of the Admin account: ")) << t.transcript();
    t.type("1001\n");
    ASSERT_TRUE(t.wait_for("New password for 1001: ")) << t.transcript();
    t.type("Quince 4\n");
    ASSERT_TRUE(t.wait_for("again: ")) << t.transcript();
    t.type("Quince 4\n");
    EXPECT_EQ(t.finish(), 0) << t.transcript();
    EXPECT_EQ(t.transcript().find("Quince"), std::string::npos) << t.transcript();
    EXPECT_TRUE(ims::check_password("Quince 4", admin_pass()));
}

}  // namespace

// ---- a shop on a server --------------------------------------------------------------------

namespace {

// Every row of every table, each value with whether it is NULL ("\x01" for NULL), in the order
// a screen lists them: what must be the same on both sides of a copy.
std::vector<std::vector<std::string>> every_row(ims::Connection& db) {
    std::vector<std::vector<std::string>> all;
    for (const ims::TableDef& t : ims::kTables)
        for (auto& row : ims::test::rows_with_nulls(db, t)) all.push_back(std::move(row));
    return all;
}

class ServerSetup : public Setup {
protected:
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    // Without a password: one in the string is refused (the test server does not ask for one).
    std::string conninfo = server.fresh_database();

    ims::Connection db() { return ims::open_database(ims::database_server(conninfo)); }
    long long tables_on_server() {
        return std::stoll(db().query(db().engine().count_tables()).at(0).at(0));
    }
    // Each table of the catalogue, the five and committed_bill, that the server lacks.
    std::vector<std::string> tables_missing() {
        ims::Connection shop = db();
        std::vector<std::string> missing;
        std::vector<ims::TableDef> all(std::begin(ims::kTables), std::end(ims::kTables));
        all.push_back(ims::kCommittedBillTable);
        all.push_back(ims::kBillRecordTable);  // a server shop's record of every bill
        for (const ims::TableDef& t : all)
            if (shop.query(shop.engine().count_tables_named(), {std::string(t.name)}).at(0).at(0) !=
                "1")
                missing.emplace_back(t.name);
        return missing;
    }
    static fs::perms mode_of(const fs::path& file) {
        return fs::status(file).permissions() & fs::perms::mask;
    }
    void expect_password_unseen(const Result& r) {
        EXPECT_EQ(r.out.find("Pa55-word"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Pa55-word"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find(server.folder()), std::string::npos) << r.out;
    }
};

}  // namespace

TEST_F(ServerSetup, HelpListsEveryOption) {
    const Result r = run({"--help"}, "");
    ASSERT_EQ(r.status, 0);
    for (const char* option :
         {"--demo", "--server CONNINFO", "--copy-to CONNINFO DIR", "--join CONNINFO DIR",
          "--backup", "--restore", "--restore ARCHIVE DIR --server CONNINFO", "--admin",
          "--upgrade DIR"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(ServerSetup, MakesTheTablesOnTheServerAndAFolderThatNamesIt) {
    const Result r = run({"--server", conninfo, "--demo", shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_password_unseen(r);

    ims::Connection shop = db();
    EXPECT_EQ(tables_on_server(), 5);
    EXPECT_EQ(tables_missing(), std::vector<std::string>{});  // committed_bill beside the five
    using V = std::vector<std::string>;
    // The columns as the catalogue has them, then the hidden order; capitals kept.
    const auto columns_on_server = [&](const std::string& table) {
        V names;
        for (const ims::Row& r :
             shop.query("SELECT column_name FROM information_schema.columns WHERE table_name = ?"
                        " ORDER BY ordinal_position",
                        {table}))
            names.push_back(r.at(0));
        return names;
    };
    // The product name's stored fold, which searches compare, after the hidden order.
    EXPECT_EQ(columns_on_server("product"), (V{"pid", "Category", "Supplier", "name", "price",
                                               "qty", "status", "row_order", "name_folded"}));
    EXPECT_EQ(shop.query(R"(SELECT count(*) FROM "product" WHERE "name_folded")"
                         R"( IS DISTINCT FROM lower("name" COLLATE "C"))"),
              (std::vector<ims::Row>{{"0"}}));
    EXPECT_TRUE(ims::missing_folds(shop).empty());
    EXPECT_TRUE(ims::missing_fold_statistics(shop).empty());
    EXPECT_EQ(columns_on_server("supplier"),
              (V{"invoice", "name", "contact", "desc", "row_order"}));

    // The accounts log in with the printed passwords.
    const std::regex line(R"((Admin|Employee): ID (\S+)  password ([^\s]+)\n)");
    int accounts = 0;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
        const ims::Row found =
            shop.query("SELECT pass, utype FROM employee WHERE eid = ?", {(*it)[2].str()}).at(0);
        EXPECT_EQ(found.at(1), (*it)[1].str());
        EXPECT_TRUE(ims::check_password((*it)[3].str(), found.at(0)));
        ++accounts;
    }
    EXPECT_EQ(accounts, 2);
    EXPECT_GE(std::stoi(shop.query("SELECT count(*) FROM product").at(0).at(0)), 10);
    EXPECT_EQ(shop.query("SELECT count(*) FROM storeinfo").at(0).at(0), "1");

    // The folder: no ims.db, the server line in ims.ini as QSettings reads a quoted value.
    EXPECT_FALSE(fs::exists(shop_ / "ims.db"));
    EXPECT_TRUE(fs::is_directory(shop_ / "bill"));
    EXPECT_TRUE(fs::is_regular_file(shop_ / "images" / "catlogin.jpg"));
    const std::string ini = read_file(shop_ / "ims.ini");
    EXPECT_NE(ini.find("[print]"), std::string::npos);
    EXPECT_NE(ini.find("\n[database]\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nserver=\"" + conninfo + "\"\n"), std::string::npos) << ini;
    EXPECT_EQ(mode_of(shop_ / "ims.ini"), fs::perms::owner_read | fs::perms::owner_write);

    // The way back into the back office works on the server's accounts, and the backup takes
    // the server's tables.
    const Result admin = run({"--admin", shop_.string()}, "1001\nNew-pass-1\n");
    EXPECT_EQ(admin.status, 0) << admin.err;
    EXPECT_TRUE(ims::check_password(
        "New-pass-1", shop.query("SELECT pass FROM employee WHERE eid = '1001'").at(0).at(0)));
    expect_password_unseen(admin);
    const Result backup = run({"--backup", shop_.string(), (tmp_ / "b.tar").string()}, "");
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_NE(backup.out.find("a snapshot of the server's"), std::string::npos) << backup.out;
    EXPECT_TRUE(fs::exists(tmp_ / "b.tar"));

    // A second shop folder on the same database is refused: its tables are there.
    const Result again = run({"--server", conninfo, (tmp_ / "till2").string()}, "Plum jam 3\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds tables of a shop"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(tmp_ / "till2"));
}

TEST_F(ServerSetup, TheStoreOptionsGoToTheServerAndTheFooter) {
    const Result r = run({"--server", conninfo, "--store-name", "Harbour Stores", "--address",
                          "1 Quay\nPort Isaac", "--email", "ahoy@harbour.example", shop_.string()},
                         "Long key 99\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(store_details(shop_),
              (std::vector<std::string>{"Harbour Stores", "1 Quay\nPort Isaac\n", "www.example.com",
                                        "ahoy@harbour.example"}));
    EXPECT_EQ(ims::Shop(shop_).settings().database_server, conninfo);
}

TEST_F(ServerSetup, RefusesWhatItCannotUseBeforeWritingAnything) {
    struct Case {
        const char* what;
        std::function<std::string()> arrange;  // the connection string to give
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a table of the shop already there",
         [&] {
             db().run("CREATE TABLE \"category\" (x text)");
             return conninfo;
         },
         "already holds tables of a shop"},
        {"a database that is not UTF-8",
         [&] {
             ims::Connection admin = ims::open_database(ims::database_server(server.conninfo()));
             admin.run(
                 "CREATE DATABASE latin TEMPLATE template0 ENCODING 'SQL_ASCII'"
                 " LC_COLLATE 'C' LC_CTYPE 'C'");
             return server.conninfo("latin");
         },
         "encoding is SQL_ASCII, not UTF8"},
        {"no server there", [&] { return "host=" + tmp_.string() + " dbname=shop"; },
         "cannot reach the database server: "},
        {"a string libpq cannot read",
         [&] { return std::string("host=/tmp password=Pa55-word dbname"); },
         "not a connection string libpq can read"},
    };
    for (const Case& c : cases) {
        const std::string target = c.arrange();
        const Result r = run({"--server", target, shop_.string()}, "Plum jam 3\n");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        expect_password_unseen(r);
        EXPECT_FALSE(fs::exists(shop_)) << c.what;
    }
    // A folder that already holds a shop on ims.db is pointed to --copy-to.
    ASSERT_EQ(run({shop_.string()}, "Plum jam 3\n").status, 0);
    const Result r = run({"--server", server.fresh_database(), shop_.string()}, "Plum jam 3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--copy-to"), std::string::npos) << r.err;
}

TEST_F(ServerSetup, CopyMovesEveryRowByteForByteInOrderAndNamesTheServer) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    const std::string settings_before = read_file(shop_ / "ims.ini");
    {
        SQLite::Database file((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        file.exec(
            "INSERT INTO supplier VALUES ('S\\9', 'Tabs\tand\\backslashes', NULL,"
            " 'line one' || char(13) || char(10) || 'line two' || char(8233) || '\n');"
            "UPDATE product SET qty = 7 WHERE name = 'Oat Biscuits';"  // an integer, as tills do
            "UPDATE product SET name = 'Rice ' || name WHERE pid = 1;"
            "INSERT INTO product (Category, Supplier, name, price, qty, status)"
            " VALUES ('Snacks', NULL, 'Gone soon', '1', '1', 'Active');"
            "DELETE FROM product WHERE name = 'Gone soon';"
            "INSERT INTO storeinfo VALUES ('2', '  Second  ', '', NULL);"
            // A bill whose stock committed while its file waits under its hidden name.
            "INSERT INTO committed_bill VALUES ('.5012345.txt.hidden', '5012345');");
    }
    const std::string file_before = read_file(shop_ / "ims.db");
    ims::Connection file = ims::open_database(ims::database_file((shop_ / "ims.db").string()));
    const auto rows_before = every_row(file);
    const long long next_pid = std::stoll(file.query("SELECT seq FROM sqlite_sequence WHERE name = "
                                                     "'product'")
                                              .at(0)
                                              .at(0)) +
                               1;

    const Result r = run({"--copy-to", conninfo, shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_password_unseen(r);
    EXPECT_NE(r.out.find("product 12 rows"), std::string::npos) << r.out;

    ims::Connection shop = db();
    EXPECT_EQ(every_row(shop), rows_before);
    EXPECT_EQ(tables_missing(), std::vector<std::string>{});  // committed_bill beside the five
    // The names' stored fold, and the rows analysed so searches are planned knowing them.
    EXPECT_TRUE(ims::missing_folds(shop).empty());
    EXPECT_TRUE(ims::missing_fold_statistics(shop).empty());
    EXPECT_EQ(shop.query(R"(SELECT count(*) FROM pg_stats WHERE tablename = 'product')"
                         R"( AND attname = 'name_folded')"),
              (std::vector<ims::Row>{{"1"}}));
    EXPECT_EQ(shop.query("SELECT file, number FROM committed_bill"),
              (std::vector<ims::Row>{{".5012345.txt.hidden", "5012345"}}));
    EXPECT_EQ(read_file(shop_ / "ims.db"), file_before);  // left as it was: a backup
    // The settings as they were, and the server line after them.
    const std::string ini = read_file(shop_ / "ims.ini");
    ASSERT_EQ(ini.rfind(settings_before, 0), 0u);
    EXPECT_NE(ini.find("\nserver=\"" + conninfo + "\"\n", settings_before.size()),
              std::string::npos);
    // The folder's own ims.ini, readable by all before, is its owner's alone once it names the
    // server.
    EXPECT_EQ(mode_of(shop_ / "ims.ini"), fs::perms::owner_read | fs::perms::owner_write);
    // New products are numbered on from where ims.db would have, past the deleted one.
    EXPECT_EQ(ims::insert_row(shop, ims::Table::product, {{"name", "New"}}), next_pid);

    // Copying again finds the tables there and changes nothing.
    fs::remove(shop_ / "ims.ini");
    const Result again = run({"--copy-to", conninfo, shop_.string()}, "");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already holds tables of a shop"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(shop_ / "ims.ini"));
}

// The bills of the folder go into bill_record with the rows, byte for byte, and so does a
// committed bill waiting under its hidden name; other files stay in the folder only. A bill
// the server cannot hold stops the copy, naming it, with nothing changed.
TEST_F(ServerSetup, CopyLoadsTheBillFolderIntoTheRecord) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    const fs::path bills = shop_ / "bill";
    fs::create_directories(bills);
    for (const std::string& name : ims::list_folder(bills)) fs::remove_all(bills / name);
    const std::map<std::string, std::string> loaded = {
        {"5172733", "Bill 5172733\r\n\tRice\\3\n"},
        {"5172734", "Caf\xc3\xa9 \xe2\x82\xac, no line break"},
        {"5012345", "waiting under its hidden name\n"},
    };
    ASSERT_TRUE(ims::test::write_file(bills / "5172733.txt", loaded.at("5172733")));
    ASSERT_TRUE(ims::test::write_file(bills / "5172734.txt", loaded.at("5172734")));
    ASSERT_TRUE(ims::test::write_file(bills / ".5012345.txt.hidden", loaded.at("5012345")));
    ASSERT_TRUE(ims::test::write_file(bills / "007.txt", "not a bill number's own digits\n"));
    ASSERT_TRUE(ims::test::write_file(bills / "5.copy.txt", "a copy\n"));
    ASSERT_TRUE(ims::test::write_file(bills / "notes", "not a bill\n"));
    fs::create_directory(bills / "9.txt");
    fs::create_symlink(bills / "5172733.txt", bills / "8.txt");
    {
        SQLite::Database file((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        file.exec("INSERT INTO committed_bill VALUES ('.5012345.txt.hidden', '5012345');");
    }

    // A bill the server cannot hold: refused, naming it, nothing changed.
    ASSERT_TRUE(ims::test::write_file(bills / "6.txt", "Jos\xe9\n"));
    const std::string ini = read_file(shop_ / "ims.ini");
    const Result refused = run({"--copy-to", conninfo, shop_.string()}, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("6.txt holds bytes that are not UTF-8"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("nothing was changed"), std::string::npos) << refused.err;
    EXPECT_EQ(tables_on_server(), 0);
    EXPECT_EQ(read_file(shop_ / "ims.ini"), ini);
    fs::remove(bills / "6.txt");

    const Result r = run({"--copy-to", conninfo, shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("bill_record 3 rows"), std::string::npos) << r.out;
    ims::Connection shop = db();
    std::map<std::string, std::string> record;
    const ims::TextRows rows = shop.query(R"(SELECT "number", "text" FROM "bill_record")");
    for (std::size_t i = 0; i < rows.size(); ++i)
        record[std::string(rows.cell(i, 0))] = std::string(rows.cell(i, 1));
    EXPECT_EQ(record, loaded);
    EXPECT_EQ(read_file(bills / "5172733.txt"), loaded.at("5172733"));  // the folder as it was
}

TEST_F(ServerSetup, RefusesAConnectionStringHoldingAPasswordAndChangesNothing) {
    ASSERT_EQ(run({"--demo", (tmp_ / "on-file").string()}, "").status, 0);
    fs::permissions(tmp_ / "on-file" / "ims.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read);
    const std::string ini = read_file(tmp_ / "on-file" / "ims.ini");
    const std::string path = server.folder();
    const std::vector<std::string> strings = {
        conninfo + " password=Pa55-word",
        "postgresql://till:Pa55-word@" + std::string("localhost") + "/shop?host=" + path,
        "password = 'Pa55-word' " + conninfo,
    };
    for (const std::string& target : strings) {
        for (const bool copy : {false, true}) {
            const Result r = copy ? run({"--copy-to", target, (tmp_ / "on-file").string()}, "")
                                  : run({"--server", target, shop_.string()}, "Plum jam 3\n");
            EXPECT_EQ(r.status, 1) << target;
            EXPECT_NE(r.err.find("the connection string holds a password"), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("~/.pgpass, mode 0600"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
            expect_password_unseen(r);
            EXPECT_FALSE(fs::exists(shop_)) << target;
            EXPECT_EQ(read_file(tmp_ / "on-file" / "ims.ini"), ini);
            EXPECT_EQ(tables_on_server(), 0);
        }
    }
    // An empty password is no password.
    const Result r = run({"--server", conninfo + " password=''", shop_.string()}, "Plum jam 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ServerSetup, CopyRefusesAValueTheServerCannotHoldNamingIt) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    struct Case {
        std::string table, column, value;
        int row;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"product", "name", std::string("Oat\0s", 5), 3, "a NUL byte"},
        {"employee", "address", "Jos\xe9 Street", 2, "bytes that are not UTF-8"},
        {"supplier", "desc", "\xed\xa0\x80", 1, "bytes that are not UTF-8"},     // a surrogate
        {"storeinfo", "store_name", "\xc0\xaf", 1, "bytes that are not UTF-8"},  // overlong
    };
    const std::string file_before = read_file(shop_ / "ims.db");
    for (const Case& c : cases) {
        {
            SQLite::Database file((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
            SQLite::Statement put(file, "UPDATE \"" + c.table + "\" SET \"" + c.column +
                                            "\" = ? WHERE rowid = (SELECT rowid FROM \"" + c.table +
                                            "\" LIMIT 1 OFFSET " + std::to_string(c.row - 1) + ")");
            put.bind(1, c.value);  // as a text, its NUL included
            ASSERT_EQ(put.exec(), 1);
        }
        const std::string ini = read_file(shop_ / "ims.ini");
        const Result r = run({"--copy-to", conninfo, shop_.string()}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("row " + std::to_string(c.row) + " of " + c.table + ", column " +
                             c.column + ", holds " + c.why),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(tables_on_server(), 0);
        EXPECT_EQ(read_file(shop_ / "ims.ini"), ini);
        ASSERT_TRUE(ims::test::write_file(shop_ / "ims.db", file_before));  // for the next case
    }
}

TEST_F(ServerSetup, JoinMakesOneMoreTillsFolderForTheShopOnTheServer) {
    ASSERT_EQ(
        run({"--server", conninfo, "--demo", "--email", "till@shop.example", shop_.string()}, "")
            .status,
        0);
    const fs::path till = tmp_ / "till2";
    const Result r = run({"--join", conninfo, till.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_password_unseen(r);
    EXPECT_NE(r.out.find("Till folder ready"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(till / "ims.db"));
    EXPECT_TRUE(fs::is_directory(till / "bill"));
    EXPECT_TRUE(fs::is_empty(till / "bill"));
    for (const char* picture : kPictures)
        EXPECT_EQ(read_file(till / "images" / picture), read_file(shop_ / "images" / picture))
            << picture;
    EXPECT_EQ(mode_of(till / "ims.ini"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string ini = read_file(till / "ims.ini");
    EXPECT_NE(ini.find("\n[database]\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\nserver=\"" + conninfo + "\"\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("password="), std::string::npos) << ini;
    // The second till works on the first one's records.
    EXPECT_EQ(ims::Shop(till).settings().database_server, conninfo);
    EXPECT_EQ(store_details(till).at(0), store_details(shop_).at(0));
    EXPECT_EQ(tables_missing(), std::vector<std::string>{});

    // A folder that holds a shop already is left alone: one naming a server, one with ims.db.
    const Result again = run({"--join", conninfo, till.string()}, "");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("[database] section"), std::string::npos) << again.err;
    EXPECT_EQ(read_file(till / "ims.ini"), ini);
    const fs::path on_file = tmp_ / "on-file";
    ASSERT_EQ(run({on_file.string()}, "Plum jam 3\n").status, 0);
    const std::string on_file_ini = read_file(on_file / "ims.ini");
    const Result over = run({"--join", conninfo, on_file.string()}, "");
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("holds a shop of its own"), std::string::npos) << over.err;
    EXPECT_EQ(read_file(on_file / "ims.ini"), on_file_ini);

    // A shop made by an earlier version: the till's folder is made, and the way to upgrade it
    // is told; joining changes no table.
    db().run("DROP TABLE committed_bill");
    const Result earlier = run({"--join", conninfo, (tmp_ / "till3").string()}, "");
    ASSERT_EQ(earlier.status, 0) << earlier.err;
    EXPECT_NE(earlier.out.find("lacks the table committed_bill: run ims-setup --upgrade " +
                               (tmp_ / "till3").string()),
              std::string::npos)
        << earlier.out;
    EXPECT_EQ(tables_missing(), std::vector<std::string>{"committed_bill"});
}

TEST_F(ServerSetup, JoinRefusesAServerWithoutAShopAndAConnectionStringWithAPassword) {
    const fs::path till = tmp_ / "till";
    const Result empty = run({"--join", conninfo, till.string()}, "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("holds no shop"), std::string::npos) << empty.err;
    EXPECT_EQ(std::count(empty.err.begin(), empty.err.end(), '\n'), 1) << empty.err;
    EXPECT_FALSE(fs::exists(till));
    // Part of a shop is no shop either.
    db().run("CREATE TABLE \"employee\" (x text)");
    const Result part = run({"--join", conninfo, till.string()}, "");
    EXPECT_EQ(part.status, 1);
    EXPECT_NE(part.err.find("only part of a shop"), std::string::npos) << part.err;
    EXPECT_FALSE(fs::exists(till));

    const std::string with_shop = server.fresh_database();
    ASSERT_EQ(run({"--server", with_shop, shop_.string()}, "Plum jam 3\n").status, 0);
    for (const std::string& target :
         {with_shop + " password=Pa55-word",
          "postgresql://till:Pa55-word@localhost/shop?host=" + server.folder()}) {
        const Result r = run({"--join", target, till.string()}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the connection string holds a password"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("~/.pgpass, mode 0600"), std::string::npos) << r.err;
        expect_password_unseen(r);
        EXPECT_FALSE(fs::exists(till));
    }
    const Result unreachable =
        run({"--join", "host=" + tmp_.string() + " dbname=x", till.string()}, "");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.err.find("cannot reach the database server"), std::string::npos)
        << unreachable.err;
    EXPECT_FALSE(fs::exists(till));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--join"}, {"--join", with_shop}, {"--join", with_shop, till.string(), "more"}}) {
        const Result r = run(args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--join CONNINFO DIR"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(till));
}

TEST_F(Setup, UpgradeAddsTheTablesAShopMadeByAnEarlierVersionLacks) {
    ASSERT_EQ(run({"--demo", shop_.string()}, "").status, 0);
    {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE committed_bill");
    }
    const auto products = [&] {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT * FROM product");
        return ims::fetch_all(q);
    };
    const std::vector<ims::Row> before = products();
    const Result r = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Added to the shop of " + shop_.string() + " the table committed_bill"),
              std::string::npos)
        << r.out;
    {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(columns(db, "committed_bill"), (std::vector<std::string>{"file", "number"}));
    }
    EXPECT_EQ(products(), before);
    const Result again = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("has every table this version needs; nothing was changed"),
              std::string::npos)
        << again.out;

    // No shop, or a database that is none of a shop's: refused, nothing made.
    fs::create_directories(tmp_ / "empty");
    const Result none = run({"--upgrade", (tmp_ / "empty").string()}, "");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("holds no shop"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(tmp_ / "empty" / "ims.db"));
    {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE committed_bill; DROP TABLE storeinfo");
    }
    const Result part = run({"--upgrade", shop_.string()}, "");
    EXPECT_EQ(part.status, 1);
    EXPECT_NE(part.err.find("no table storeinfo"), std::string::npos) << part.err;
    {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'committed_bill'"), 0);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--upgrade"}, {"--upgrade", shop_.string(), "more"}}) {
        const Result usage = run(args, "");
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("--upgrade DIR"), std::string::npos) << usage.err;
    }
}

// A server shop made before the names' stored fold and the statistics on the other searched
// columns' folds came: searched all the same meanwhile, and given them, the fold computed for
// every row, by --upgrade, in the one transaction with any table.
TEST_F(ServerSetup, UpgradeAddsTheStoredFoldOfTheNamesAndSaysSo) {
    ASSERT_EQ(run({"--server", conninfo, "--demo", shop_.string()}, "").status, 0);
    const auto rows_before = [&] {
        ims::Connection c = db();
        return every_row(c);
    }();
    db().run(R"(ALTER TABLE "product" DROP COLUMN "name_folded")");
    db().run(R"(DROP STATISTICS "product_Supplier_folded")");
    db().run("DROP TABLE committed_bill");
    const auto searched = [&] {
        ims::Connection c = db();
        std::vector<ims::Row> found;
        for (const ims::Row& r : ims::search_rows(c, ims::Table::product, "name", "OAT", {"name"}))
            found.push_back(r);
        return found;
    };
    const std::vector<ims::Row> found_before = searched();
    ASSERT_FALSE(found_before.empty());
    {
        ims::Connection c = db();
        ASSERT_EQ(ims::missing_folds(c).size(), 1u);
        ASSERT_EQ(ims::missing_fold_statistics(c).size(), 1u);
    }

    const Result r = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_password_unseen(r);
    EXPECT_NE(r.out.find("the table committed_bill and the column name_folded of the table "
                         "product (its name texts folded, which searches compare), the "
                         "statistics product_Supplier_folded (on the folded Supplier texts of "
                         "the table product, which searches are planned by), which this "
                         "version needs"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tables_missing(), std::vector<std::string>{});
    {
        ims::Connection c = db();
        EXPECT_TRUE(ims::missing_folds(c).empty());
        EXPECT_TRUE(ims::missing_fold_statistics(c).empty());
        EXPECT_EQ(every_row(c), rows_before);
        EXPECT_EQ(c.query(R"(SELECT count(*) FROM "product" WHERE "name_folded")"
                          R"( IS DISTINCT FROM lower("name" COLLATE "C"))"),
                  (std::vector<ims::Row>{{"0"}}));
        EXPECT_EQ(c.query(R"(SELECT count(*) FROM pg_stats WHERE tablename = 'product')"
                          R"( AND attname = 'name_folded')"),
                  (std::vector<ims::Row>{{"1"}}));
    }
    EXPECT_EQ(searched(), found_before);

    // The fold alone.
    db().run(R"(ALTER TABLE "product" DROP COLUMN "name_folded")");
    const Result fold = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(fold.status, 0) << fold.err;
    EXPECT_NE(fold.out.find(" the column name_folded of the table product (its name texts "
                            "folded, which searches compare), which this version needs; nothing "
                            "else was changed.\n"),
              std::string::npos)
        << fold.out;
    EXPECT_EQ(fold.out.find("committed_bill"), std::string::npos) << fold.out;
    EXPECT_EQ(searched(), found_before);
    const Result again = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("nothing was changed"), std::string::npos) << again.out;
}

TEST_F(ServerSetup, UpgradeAddsTheTablesTheShopOnTheServerLacks) {
    ASSERT_EQ(run({"--server", conninfo, "--demo", shop_.string()}, "").status, 0);
    const auto rows_before = [&] {
        ims::Connection c = db();
        return every_row(c);
    }();
    db().run("DROP TABLE committed_bill");
    EXPECT_EQ(tables_missing(), std::vector<std::string>{"committed_bill"});
    const Result r = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    expect_password_unseen(r);
    EXPECT_NE(r.out.find("the table committed_bill"), std::string::npos) << r.out;
    EXPECT_EQ(tables_missing(), std::vector<std::string>{});
    {
        ims::Connection c = db();
        EXPECT_EQ(every_row(c), rows_before);
        // As --server makes it: the hidden order column too.
        EXPECT_EQ(c.query("SELECT column_name FROM information_schema.columns"
                          " WHERE table_name = 'committed_bill' ORDER BY ordinal_position"),
                  (std::vector<ims::Row>{{"file"}, {"number"}, {"row_order"}}));
    }
    const Result again = run({"--upgrade", shop_.string()}, "");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("nothing was changed"), std::string::npos) << again.out;

    // A server that cannot be reached: one line naming no connection string.
    const fs::path away = tmp_ / "away";
    fs::create_directories(away);
    ims::add_server_setting(away / "ims.ini", "host=" + tmp_.string() + " dbname=gone");
    const Result unreachable = run({"--upgrade", away.string()}, "");
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.err.find("cannot reach the database server"), std::string::npos)
        << unreachable.err;
    EXPECT_EQ(std::count(unreachable.err.begin(), unreachable.err.end(), '\n'), 1);
}
