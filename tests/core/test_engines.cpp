// The differences between ims.db and a server that must not show: each case runs on both
// engines and must come out the same (row order, search, equality, texts, waits, faults).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/shop.h"
#include "data/sqlite.h"
#include "data/till.h"
#include "engines.h"
#include "rows.h"

namespace {

using ims::Row;
using ims::Table;
using ims::test::add_row;
using ims::test::Engine;
using ims::test::EngineShop;
using ims::test::failure_of;
using Clock = std::chrono::steady_clock;

class Engines : public ::testing::TestWithParam<Engine> {
protected:
    EngineShop shop{GetParam()};
    ims::Connection& db = shop.db();

    std::vector<std::string> product_names(const std::vector<Row>& rows) {
        std::vector<std::string> names;
        for (const Row& r : rows) names.push_back(r.at(3));
        return names;
    }
    std::string add_product(const std::string& name, const std::string& qty = "5") {
        return std::to_string(
            add_row(db, Table::product, {"Fruit", "Acme", name, "1.5", qty, "Active"}));
    }
};

INSTANTIATE_TEST_SUITE_P(Both, Engines, ims::test::kBothEngines, ims::test::engine_name);

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST_P(Engines, RowsKeepTheOrderOfInsertionAcrossUpdatesAndDeletes) {
    const std::string a = add_product("A");
    add_product("B");
    const std::string c = add_product("C");
    add_product("D");
    // A server moves an updated row to the end of its table; the order must not follow.
    ims::update_rows(db, Table::product, "pid", a, {{"qty", "9"}, {"name", "A2"}});
    ims::update_rows(db, Table::product, "pid", c, {{"status", "Inactive"}});
    ims::delete_rows(db, Table::product, "pid", c);
    add_product("E");
    const std::vector<std::string> order = {"A2", "B", "D", "E"};
    EXPECT_EQ(product_names(ims::fetch_rows(db, Table::product)), order);
    EXPECT_EQ(product_names(ims::search_rows(db, Table::product, "Category", "fru")), order);
    EXPECT_EQ(product_names(ims::find_rows(db, Table::product, "Supplier", "Acme")), order);

    // Tables keyed by text keep theirs too.
    for (const char* id : {"3", "1", "2"}) add_row(db, Table::storeinfo, {id, "S", "L", "A\n"});
    ims::update_rows(db, Table::storeinfo, "sid", "3", {{"store_name", "T"}});
    std::vector<std::string> ids;
    for (const Row& r : ims::fetch_rows(db, Table::storeinfo)) ids.push_back(r.at(0));
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "1", "2"}));
    // The hidden order is nobody's column.
    EXPECT_EQ(ims::fetch_rows(db, Table::storeinfo).front().size(), 4u);
}

TEST_P(Engines, SearchFoldsAToZOnlyWithPercentAndUnderscoreAsWildcardsAndNoEscape) {
    // After the ASCII names, letters beyond A to Z that have another case, each next to it:
    // none of them folds.
    const std::vector<std::string> names = {"Apple",
                                            "APPLE pie",
                                            "\xc3\xa4pple" /* äpple */,
                                            "\xc3\x84PPLE" /* ÄPPLE */,
                                            "50% off",
                                            "500 off",
                                            "a_b",
                                            "axb",
                                            "back\\slash",
                                            "backslash",
                                            "tab\there",
                                            "É",
                                            "é",
                                            "ǅ",
                                            "\xe2\x80\xa8line",
                                            "Σ",
                                            "σ",
                                            "İ",
                                            "i\xcc\x87" /* i, combining dot above */,
                                            "\xe2\x84\xaa" /* the Kelvin sign */,
                                            "k",
                                            "Ǆ",
                                            "ǆ",
                                            "ẞ",
                                            "ß"};
    for (const std::string& n : names) add_product(n);
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"apple", {"Apple", "APPLE pie"}},  // ASCII letters in either case
        {"PPLE", {"Apple", "APPLE pie", "\xc3\xa4pple", "\xc3\x84PPLE"}},
        {"\xc3\xa4", {"\xc3\xa4pple"}},  // ä does not find Ä: only A to Z fold
        {"\xc3\x84", {"\xc3\x84PPLE"}},
        {"\xc3\xa9", {"é"}},
        {"0%", {"50% off", "500 off"}},  // % is a wildcard
        {"a_b", {"a_b", "axb"}},         // so is _
        {"\\s", {"back\\slash"}},        // a backslash is a plain character
        {"k\\", {"back\\slash"}},
        {"\\", {"back\\slash"}},
        {"\t", {"tab\there"}},
        {"\xc7\x85", {"ǅ"}},
        {"%%", names},
        {"_", names},
        {"\xe2\x80\xa8", {"\xe2\x80\xa8line"}},
        {"kiwi", {}},
        // Each finds itself and not its other case, in the text or in the search.
        {"É", {"É"}},
        {"Σ", {"Σ"}},
        {"σ", {"σ"}},
        {"İ", {"İ"}},
        {"i\xcc\x87", {"i\xcc\x87"}},
        {"I", {"APPLE pie", "\xe2\x80\xa8line", "i\xcc\x87"}},  // only the ASCII I folds to i
        {"\xe2\x84\xaa", {"\xe2\x84\xaa"}},
        {"K", {"back\\slash", "backslash", "k"}},  // the ASCII K alone finds k
        {"Ǆ", {"Ǆ"}},
        {"ǆ", {"ǆ"}},
        {"ẞ", {"ẞ"}},
        {"ß", {"ß"}},
        {"ss", {}},
    };
    // The product screen's search and the till's, which both look in the name.
    const auto search_all = [&](ims::Connection& on, const std::string& how) {
        for (const Case& c : cases) {
            std::vector<std::string> found;
            for (const Row& r : ims::search_rows(on, Table::product, "name", c.text, {"name"}))
                found.push_back(r.at(0));
            EXPECT_EQ(found, c.found) << how << ", search text: " << c.text;
            std::vector<std::string> till;
            const ims::TextRows listed = ims::find_active_products(on, c.text);
            for (std::size_t i = 0; i < listed.size(); ++i) till.emplace_back(listed.cell(i, 1));
            EXPECT_EQ(till, c.found) << how << ", the till's search text: " << c.text;
        }
    };
    search_all(db, "as made");
    if (!shop.on_server()) return;
    // The server compares the fold it stores with each name; a shop made by an earlier version,
    // without it, folds each name as it reads it. Both find the same rows in the same order.
    ASSERT_TRUE(ims::holds_folded_column(db, ims::kFoldedColumns[0]));
    shop.exec(R"(ALTER TABLE "product" DROP COLUMN "name_folded")");
    ims::Connection earlier = ims::open_database(shop.place());
    ASSERT_FALSE(ims::holds_folded_column(earlier, ims::kFoldedColumns[0]));
    search_all(earlier, "without the stored fold");
    // Added back as --upgrade adds it: computed for the rows there are.
    const ims::AddedParts added = ims::add_missing_parts(earlier);
    EXPECT_TRUE(added.tables.empty());
    ASSERT_EQ(added.folds.size(), 1u);
    search_all(earlier, "with the fold added");
    ims::Connection upgraded = ims::open_database(shop.place());
    search_all(upgraded, "upgraded");
}

TEST_P(Engines, SearchFindsANameAsItIsAfterAnUpdate) {
    // On a server the stored fold follows every change of the name.
    add_product("Plain Flour");
    const std::string b = add_product("Brown Sugar");
    add_product("Sugar Cubes");
    ims::update_rows(db, Table::product, "pid", b, {{"name", "Brown Rice"}});
    const auto names = [&](const std::string& text) {
        std::vector<std::string> found;
        for (const Row& r : ims::search_rows(db, Table::product, "name", text, {"name"}))
            found.push_back(r.at(0));
        return found;
    };
    EXPECT_EQ(names("SUGAR"), std::vector<std::string>{"Sugar Cubes"});
    EXPECT_EQ(names("rice"), std::vector<std::string>{"Brown Rice"});
    EXPECT_EQ(names("r"), (std::vector<std::string>{"Plain Flour", "Brown Rice", "Sugar Cubes"}));
    // The fold is nobody's column: a whole row is the catalogue's seven.
    EXPECT_EQ(ims::fetch_rows(db, Table::product).front().size(), 7u);
}

TEST_P(Engines, KeysMatchAsImsDbComparesThem) {
    // Integer keys are found by texts that read as that whole number; text keys by their exact
    // bytes only.
    std::string seven;
    for (int i = 1; i <= 7; ++i) seven = add_product("P" + std::to_string(i));
    ASSERT_EQ(seven, "7");
    struct Case {
        std::string key;
        bool found;
    };
    const std::vector<Case> integer_keys = {{"7", true},
                                            {"007", true},
                                            {" 7", true},
                                            {"7 ", true},
                                            {"\t7\n", true},
                                            {"+7", true},
                                            {"7.0", true},
                                            {"7.", true},
                                            {".7e1", true},
                                            {"7e0", true},
                                            {"7.5", false},
                                            {"0x7", false},
                                            {"abc", false},
                                            {"", false},
                                            {"7 7", false},
                                            {"1e400", false},
                                            {"99999999999999999999", false},
                                            {"7e", false},
                                            {"-7", false}};
    for (const Case& c : integer_keys) {
        if (!shop.on_server()) {
            // The cases are SQLite's own comparison of a text with an integer column.
            SQLite::Statement native(ims::sqlite_database(db),
                                     "SELECT count(*) FROM product WHERE pid = ?");
            native.bind(1, c.key);
            ASSERT_TRUE(native.executeStep());
            EXPECT_EQ(native.getColumn(0).getInt(), c.found ? 1 : 0) << "pid " << c.key;
        }
        EXPECT_EQ(ims::has_row(db, Table::product, "pid", c.key), c.found) << "pid " << c.key;
        EXPECT_EQ(ims::find_rows(db, Table::product, "pid", c.key).size(), c.found ? 1u : 0u)
            << "pid " << c.key;
    }
    EXPECT_EQ(ims::update_rows(db, Table::product, "pid", "007", {{"qty", "1"}}), 1);
    EXPECT_EQ(ims::delete_rows(db, Table::product, "pid", "abc"), 0);

    add_row(db, Table::supplier, {"Inv-1", "Acme", "1", "\n"});
    add_row(db, Table::supplier, {"caf\xc3\xa9", "Acme", "1", "\n"});  // café, é as one code point
    add_row(db, Table::supplier,
            {"cafe\xcc\x81", "Acme", "1", "\n"});  // café, e and a combining accent
    const std::vector<Case> text_keys = {
        {"Inv-1", true},       {"inv-1", false},       {"INV-1", false},       {"Inv-1 ", false},
        {" Inv-1", false},     {"Inv-", false},        {"Inv_1", false},       {"Inv%", false},
        {"caf\xc3\xa9", true}, {"cafe\xcc\x81", true}, {"caf\xc3\x89", false}, {"cafe", false}};
    for (const Case& c : text_keys)
        EXPECT_EQ(ims::find_rows(db, Table::supplier, "invoice", c.key).size(), c.found ? 1u : 0u)
            << "invoice " << c.key;
}

TEST_P(Engines, TextsComeBackByteForByte) {
    const std::vector<std::string> texts = {"",
                                            " ",
                                            "  padded  ",
                                            "line\r\nbreaks\rand\n",
                                            "\t\ttabs\t",
                                            "\xe2\x80\xa9" /* U+2029 */,
                                            "\xf0\x9f\x8d\x8e apple",
                                            "e\xcc\x81",
                                            "'quote\" and ;-- ",
                                            "%_\\",
                                            std::string(100000, 'x') + "\xc3\xa9"};
    for (const std::string& t : texts) add_row(db, Table::category, {t});
    std::vector<std::string> back;
    for (const Row& r : ims::fetch_rows(db, Table::category, {"name"})) back.push_back(r.at(0));
    EXPECT_EQ(back, texts);
    for (const std::string& t : texts) EXPECT_TRUE(ims::has_row(db, Table::category, "name", t));
}

TEST_P(Engines, ATextTheServerCannotHoldIsItsOwnMessageWithNothingWritten) {
    add_row(db, Table::category, {"Tea"});
    struct Case {
        std::string text;
        std::string server_message;
    };
    const std::vector<Case> cases = {
        {std::string("nul\0byte", 8), "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {"Jos\xe9", "invalid byte sequence for encoding \"UTF8\": 0xe9"},
        {"half \xc3", "invalid byte sequence for encoding \"UTF8\": 0xc3"},
    };
    for (const Case& c : cases) {
        const std::string failure = failure_of([&] { add_row(db, Table::category, {c.text}); });
        const std::string update = failure_of([&] {
            ims::update_rows(db, Table::category, "name", "Tea", {{"name", c.text}});
        });
        if (shop.on_server()) {
            EXPECT_EQ(failure, c.server_message);
            EXPECT_EQ(update, c.server_message);
            EXPECT_EQ(ims::fetch_rows(db, Table::category, {"name"}), (std::vector<Row>{{"Tea"}}));
        } else {
            // ims.db holds any bytes: the text is stored and comes back as it went in.
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(ims::has_row(db, Table::category, "name", c.text));
            ims::update_rows(db, Table::category, "name", c.text, {{"name", "gone"}});
            ims::delete_rows(db, Table::category, "name", "gone");
            add_row(db, Table::category, {"Tea"});
            ims::delete_rows(db, Table::category, "name", "Tea");
        }
    }
}

TEST_P(Engines, ALockHeldElsewhereWaitsFiveSecondsThenFails) {
    const std::string pid = add_product("Soap");
    ims::Connection till = ims::open_database(shop.place());
    till.run(shop.on_server() ? "BEGIN" : "BEGIN IMMEDIATE");
    till.run("UPDATE product SET qty = '1'");
    const auto start = Clock::now();
    const std::string failure = failure_of([&] {
        ims::update_rows(db, Table::product, "pid", pid, {{"qty", "2"}});
    });
    const double waited = seconds_since(start);
    EXPECT_EQ(failure,
              shop.on_server() ? "canceling statement due to lock timeout" : "database is locked");
    EXPECT_GE(waited, 4.5);
    EXPECT_LT(waited, 10.0);
    till.run("ROLLBACK");
    EXPECT_EQ(ims::update_rows(db, Table::product, "pid", pid, {{"qty", "2"}}), 1);
}

TEST_P(Engines, AMissingTableFailsWithTheDatabasesMessageAndChangesNothing) {
    add_product("Soap");
    shop.exec("DROP TABLE supplier");
    const std::string expected =
        shop.on_server() ? "relation \"supplier\" does not exist" : "no such table: supplier";
    EXPECT_EQ(failure_of([&] { ims::fetch_rows(db, Table::supplier); }), expected);
    EXPECT_EQ(failure_of([&] { add_row(db, Table::supplier, {"1", "A", "B", "C"}); }), expected);
    EXPECT_EQ(failure_of([&] { ims::has_row(db, Table::supplier, "invoice", "1"); }), expected);
    EXPECT_EQ(ims::fetch_rows(db, Table::product).size(), 1u);
}

// ---- the server alone: reaching it ---------------------------------------------------------

namespace {

ims::test::PrivateServer& server() {
    return ims::test::PrivateServer::shared();
}

// A socket that takes connections and never answers, as a server that hangs would.
struct SilentServer {
    ims::test::TempFolder dir{"silent"};
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    SilentServer() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir.file(".s.PGSQL.5432");
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    ~SilentServer() { ::close(fd); }
    std::string conninfo() const {
        return "host=" + dir.path.string() + " user=till password=Secr3t";
    }
};

}  // namespace

// Every connection the program opens on a server bounds a statement's wait for a lock held
// elsewhere, set as it connects: not only the first one, and whatever the server's default.
TEST(ServerConnection, EachConnectionWaitsFiveSecondsAtMostForALock) {
    EngineShop shop(Engine::server);
    ims::Connection other = ims::open_database(shop.place());
    for (ims::Connection* c : {&shop.db(), &other})
        EXPECT_EQ(std::string(c->query("SHOW lock_timeout").cell(0, 0)), "5s");
    // Set for the session, not only inside a transaction that ends.
    other.run("BEGIN");
    other.run("COMMIT");
    EXPECT_EQ(std::string(other.query("SHOW lock_timeout").cell(0, 0)), "5s");
}

TEST(ServerReach, AServerThatCannotBeReachedFailsWithinFiveSecondsNamingNoPassword) {
    ims::test::TempFolder nobody("nobody");
    const SilentServer silent;
    const std::vector<std::string> conninfos = {
        "host=" + nobody.path.string() + " dbname=shop user=till password=Secr3t",
        silent.conninfo(),
        "postgresql://till:Secr3t@/shop?host=" + nobody.path.string(),
    };
    for (const std::string& conninfo : conninfos) {
        const auto start = Clock::now();
        const std::string failure = failure_of([&] { ims::server_connection(conninfo); });
        EXPECT_LT(seconds_since(start), 7.0) << failure;
        EXPECT_NE(failure, "");
        EXPECT_EQ(failure.find("Secr3t"), std::string::npos) << failure;
        EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
    }
}

TEST(ServerReach, AConnectionStringLibpqCannotReadIsRefusedWithoutQuotingIt) {
    for (const std::string conninfo : {"host=/tmp password=Secr3t words", "password='Secr3t",
                                       "passwrd=Secr3t", "postgresql://till:Secr3t@[::1"}) {
        const std::string failure = failure_of([&] { ims::server_connection(conninfo); });
        EXPECT_EQ(failure, "the database server setting is not a connection string libpq can read")
            << conninfo;
    }
}

TEST(ServerReach, AnActionAfterTheServerCameBackWorks) {
    ims::ShopSettings settings;
    settings.database_server = server().fresh_database();
    const ims::Shop shop({}, settings);
    {
        ims::Connection c = shop.open();
        ims::create_tables(c);
        ims::insert_row(c, Table::category, {{"name", "Tea"}});
    }
    server().stop();
    EXPECT_THROW(shop.open(), ims::OpenError);
    server().start();
    ims::Connection c = shop.open();
    EXPECT_EQ(ims::fetch_rows(c, Table::category, {"name"}), (std::vector<Row>{{"Tea"}}));
}

TEST(ServerReach, AConnectionDroppedUnderAnActionIsItsFailure) {
    ims::Connection c = ims::server_connection(server().fresh_database());
    ims::create_tables(c);
    const std::string pid = c.query("SELECT pg_backend_pid()").at(0).at(0);
    ims::Connection admin = ims::server_connection(server().conninfo());
    admin.query("SELECT pg_terminate_backend(CAST(? AS integer))", {std::int64_t{std::stoll(pid)}});
    const std::string failure = failure_of([&] { ims::fetch_rows(c, Table::category); });
    EXPECT_NE(failure, "");
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
}

// A statement that fails inside a transaction on the server spoils the whole transaction: its
// COMMIT answers ROLLBACK, which must be the failure it is, never taken for a commit.
TEST_P(Engines, ACommitAfterAFailedStatementOnTheServerIsAFailureAndWritesNothing) {
    if (!shop.on_server()) GTEST_SKIP() << "ims.db keeps the other statements of a transaction";
    {
        ims::WriteTransaction tx(db);
        db.run("INSERT INTO \"category\" (\"name\") VALUES (?)", {std::string("Tea")});
        EXPECT_NE(failure_of([&] { db.run("INSERT INTO \"no_such_table\" VALUES (1)"); }), "");
        EXPECT_EQ(failure_of([&] { tx.commit(); }), "the transaction was rolled back");
    }
    EXPECT_EQ(db.query_value("SELECT count(*) FROM \"category\""), "0");
}

// A server that cannot be reached is named as its connection string names it, the socket
// folder or host, port and database, and nothing else of the string.
TEST(ServerReach, AServerThatCannotBeReachedIsNamed) {
    ims::test::TempFolder nobody("nobody");
    const std::string folder = nobody.path.string();
    EXPECT_EQ(failure_of([&] {
                  ims::server_connection("host=" + folder + " port=5439 dbname=shop user=till " +
                                         "password=Secr3t");
              }),
              "Cannot reach the database server (socket folder " + folder +
                  " port 5439, database shop): connection to server on socket \"" + folder +
                  "/.s.PGSQL.5439\" failed: No such file or directory");
    const std::string failure = failure_of(
        [&] { ims::server_connection("postgresql://till:Secr3t@/stock?host=" + folder); });
    EXPECT_TRUE(failure.starts_with("Cannot reach the database server (socket folder " + folder +
                                    " port 5432, database stock): "))
        << failure;
    EXPECT_EQ(failure.find("Secr3t"), std::string::npos) << failure;
}

// A server that stops answering in the middle of a transaction (frozen, SIGSTOP) holds no
// statement and no commit beyond the answer limit: a statement fails naming the server and
// the connection is given up; a commit's outcome is unknown. A server of its own, so that no
// other test freezes with it.
TEST(ServerReach, AFrozenServerHoldsNoStatementAndNoCommitBeyondTheAnswerLimit) {
    static_assert(ims::kServerAnswerLimitMs <= 30000);
    ims::test::PrivateServer own;
    const std::string conninfo = own.fresh_database() + " password=Secr3t";
    ims::set_server_answer_limit_ms(2000);
    struct Reset {
        ~Reset() { ims::set_server_answer_limit_ms(0); }
    } reset;
    {
        ims::Connection c = ims::server_connection(conninfo);
        ims::create_tables(c);
    }
    const std::string named =
        "The database server (socket folder " + own.folder() + " port 5432, database shop_1)";

    ims::Connection c = ims::server_connection(conninfo);
    EXPECT_EQ(std::string(c.query("SHOW statement_timeout").cell(0, 0)), "2s");
    {
        ims::WriteTransaction tx(c);
        ims::insert_row(c, Table::category, {{"name", "Tea"}});
        own.freeze();
        const auto start = Clock::now();
        const std::string failure = failure_of([&] { ims::fetch_rows(c, Table::category); });
        const double waited = seconds_since(start);
        EXPECT_EQ(failure, named + " did not answer within 2 s");
        EXPECT_GE(waited, 1.9);
        EXPECT_LT(waited, 5.0);
        // Given up: what follows fails at once, and the rollback sends nothing.
        const auto again = Clock::now();
        EXPECT_EQ(failure_of([&] { ims::fetch_rows(c, Table::category); }), failure);
        EXPECT_LT(seconds_since(again), 0.5);
    }

    own.thaw();
    ims::Connection d = ims::server_connection(conninfo);
    {
        ims::WriteTransaction tx(d);
        ims::insert_row(d, Table::category, {{"name", "Coffee"}});
        own.freeze();
        const auto start = Clock::now();
        EXPECT_THROW(tx.commit(), ims::CommitUnknown);
        EXPECT_LT(seconds_since(start), 5.0);
    }
    own.thaw();
    // The server goes on as before.
    ims::Connection e = ims::server_connection(conninfo);
    EXPECT_EQ(e.query_value("SELECT 1"), "1");
}
