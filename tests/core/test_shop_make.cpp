// Making, copying and recovering a shop, called directly: the refusals before anything is
// written, what the operations hand back, and the settings lines they write. ims-setup itself,
// run as a program, is test_setup.cpp's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/accounts.h"
#include "data/db.h"
#include "data/ini.h"
#include "data/passwords.h"
#include "data/schema.h"
#include "data/shop.h"
#include "data/shop_admin.h"
#include "data/shop_copy.h"
#include "data/shop_make.h"
#include "data/shop_pictures.h"
#include "server/private_server.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::test::read_file;
using ims::test::write_file;

// The message of the SetupError the call throws; "" when it throws none.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const ims::SetupError& e) {
        return e.what();
    }
    return "";
}

class ShopMake : public ::testing::Test {
protected:
    void SetUp() override {
        ims::init_crypto();
        unsetenv("IMS_ASSETS");  // the pictures are found from the test's own program folder
    }

    ims::NewShop new_shop(bool demo = false, std::string server = "") const {
        return {shop_, demo, std::move(server), ims::running_program_folder(""), {}};
    }
    // The password callback, counting its calls.
    std::function<std::string()> asked(std::string password = "Teapot 44") {
        return [this, password] {
            ++asks_;
            return password;
        };
    }
    ims::Connection db() const {
        return ims::open_database(ims::database_file((shop_ / "ims.db").string()));
    }

    ims::test::TempFolder folder_{"shop-make"};
    fs::path tmp_ = folder_.path, shop_ = tmp_ / "shop";
    int asks_ = 0;
};

TEST_F(ShopMake, MakesTheShopAndSaysWhatItMade) {
    const ims::MadeShop made = ims::make_shop(new_shop(), asked());
    EXPECT_EQ(asks_, 1);
    ASSERT_EQ(made.accounts.size(), 1u);
    EXPECT_EQ(made.accounts[0].eid, "1001");
    EXPECT_EQ(made.accounts[0].utype, "Admin");
    EXPECT_TRUE(made.accounts[0].password.empty());  // the caller's own: not handed back

    ims::Connection shop = db();
    const std::vector<ims::Row> rows = shop.query(
        "SELECT eid, name, email, gender, contact, dob, doj, utype, address, salary, pass FROM "
        "employee");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ims::Row{"1001", "Administrator", "", "Select", "", "", "", "Admin", "\n",
                                 "", rows[0][10]}));
    EXPECT_TRUE(ims::check_password("Teapot 44", rows[0][10]));
    EXPECT_EQ(shop.query("SELECT store_name, license, address FROM storeinfo"),
              (std::vector<ims::Row>{{"My Shop", "LIC-0000", "1 Main Street\nYour Town\n"}}));
    EXPECT_EQ(shop.query("SELECT count(*) FROM committed_bill").at(0).at(0), "0");
    EXPECT_TRUE(fs::is_directory(shop_ / "bill"));
    for (const char* name : ims::kShopPictures) {
        EXPECT_TRUE(fs::is_regular_file(shop_ / "images" / name)) << name;
        EXPECT_EQ(read_file(shop_ / "images" / name), read_file(made.pictures / name)) << name;
    }

    // The default settings read as the program's defaults.
    const ims::Shop settled(shop_);
    EXPECT_FALSE(settled.on_server());
    const ims::ShopSettings defaults;
    EXPECT_EQ(settled.settings().login_notice, defaults.login_notice);
    EXPECT_EQ(settled.settings().web_address, defaults.web_address);
    EXPECT_EQ(settled.settings().support_email, defaults.support_email);
    EXPECT_EQ(settled.settings().print_command, defaults.print_command);
}

TEST_F(ShopMake, TheDemoAsksNothingAndHandsBackItsPasswords) {
    const ims::MadeShop made = ims::make_shop(new_shop(true), asked());
    EXPECT_EQ(asks_, 0);
    ASSERT_EQ(made.accounts.size(), 2u);
    ims::Connection shop = db();
    for (const ims::MadeAccount& a : made.accounts) {
        EXPECT_EQ(a.password.size(), 12u);
        const std::optional<ims::Account> stored = ims::find_account(shop, a.eid);
        ASSERT_TRUE(stored) << a.eid;
        EXPECT_EQ(stored->utype, a.utype);
        EXPECT_TRUE(ims::check_password(a.password, stored->pass)) << a.eid;
    }
    EXPECT_EQ(made.accounts[1].utype, "Employee");
    EXPECT_EQ(shop.query("SELECT count(*) FROM product").at(0).at(0), "12");
}

TEST_F(ShopMake, RefusesWhatHoldsSomethingBeforeAskingAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        ims::NewShop shop;
        std::string said;
    };
    const std::string db_file = (shop_ / "ims.db").string();
    const std::vector<Case> cases = {
        {"a database there",
         [&] {
             fs::create_directories(shop_);
             write_file(shop_ / "ims.db", "SQLite format 3");
         },
         new_shop(), db_file + " already exists; nothing was changed"},
        {"a database there, for a server",
         [&] {
             fs::create_directories(shop_);
             write_file(shop_ / "ims.db", "SQLite format 3");
         },
         new_shop(false, "host=/nowhere dbname=x"),
         db_file + " already exists; --copy-to moves that shop to a server. Nothing was changed"},
        {"a folder named ims.db", [&] { fs::create_directories(shop_ / "ims.db"); }, new_shop(),
         db_file + " already exists; nothing was changed"},
        {"a link to an empty file",
         [&] {
             fs::create_directories(shop_);
             write_file(tmp_ / "empty", "");
             fs::create_symlink(tmp_ / "empty", shop_ / "ims.db");
         },
         new_shop(), db_file + " already exists; nothing was changed"},
        {"a file in the folder's place", [&] { write_file(shop_, "x"); }, new_shop(),
         shop_.string() + " exists and is not a folder"},
        {"settings that name a database already",
         [&] {
             fs::create_directories(shop_);
             write_file(shop_ / "ims.ini", "[print]\ncommand=lp\n  [database]  \nserver=x\n");
         },
         // Refused before the server is tried: this one would not answer.
         new_shop(false, "host=/nowhere dbname=x"),
         (shop_ / "ims.ini").string() + " already has a [database] section; nothing was changed"},
    };
    for (const Case& c : cases) {
        fs::remove_all(shop_);
        c.arrange();
        // (A folder named ims.db is not read: reading one throws.)
        const auto bytes = [&] {
            return fs::is_regular_file(shop_ / "ims.db") ? read_file(shop_ / "ims.db") : "";
        };
        const std::string before = bytes();
        EXPECT_EQ(refusal([&] { ims::make_shop(c.shop, asked()); }), c.said) << c.what;
        EXPECT_EQ(asks_, 0) << c.what;
        EXPECT_FALSE(fs::exists(shop_ / "bill")) << c.what;
        EXPECT_FALSE(fs::exists(shop_ / "images")) << c.what;
        EXPECT_EQ(bytes(), before) << c.what;
    }
    EXPECT_EQ(fs::file_size(tmp_ / "empty"), 0u);
}

TEST_F(ShopMake, AServerThatCannotBeUsedIsRefusedBeforeAsking) {
    EXPECT_EQ(refusal([&] {
                  ims::make_shop(new_shop(false, "host=/nowhere dbname=x"), asked());
              }).rfind("cannot reach the database server: ", 0),
              0u);
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    const std::string conninfo = server.fresh_database();
    {
        ims::Connection there = ims::open_database(ims::database_server(conninfo));
        there.run("CREATE TABLE \"product\" (x text)");
    }
    EXPECT_EQ(refusal([&] { ims::make_shop(new_shop(false, conninfo), asked()); }),
              ims::kServerHoldsTables);
    EXPECT_EQ(asks_, 0);
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(ShopMake, ThePicturesAreLookedForAndEveryOneMustBeThere) {
    // PREFIX/bin finds PREFIX/share/ims/images.
    const fs::path prefix = tmp_ / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "ims" / "images");
    for (const char* name : ims::kShopPictures)
        write_file(prefix / "share" / "ims" / "images" / name, name);
    EXPECT_EQ(ims::picture_source(prefix / "bin"), prefix / "share" / "ims" / "images");

    fs::remove(prefix / "share" / "ims" / "images" / "kitten2.jpg");
    EXPECT_EQ(refusal([&] { ims::picture_source(prefix / "bin"); }),
              "picture missing: " + (prefix / "share" / "ims" / "images" / "kitten2.jpg").string());

    // IMS_ASSETS is the only place then looked at.
    setenv("IMS_ASSETS", (tmp_ / "nowhere").c_str(), 1);
    ims::NewShop shop = new_shop();
    shop.program_folder = prefix / "bin";
    EXPECT_EQ(refusal([&] { ims::make_shop(shop, asked()); }),
              "IMS_ASSETS names no folder: " + (tmp_ / "nowhere").string());
    unsetenv("IMS_ASSETS");
    EXPECT_EQ(asks_, 0);
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(ShopMake, AnEmptyOrFailedPasswordMakesNothing) {
    EXPECT_EQ(refusal([&] { ims::make_shop(new_shop(), asked("")); }),
              "the password must not be empty");
    EXPECT_FALSE(fs::exists(shop_));
    EXPECT_EQ(refusal([&] {
                  ims::make_shop(new_shop(),
                                 []() -> std::string { throw ims::SetupError("typed twice"); });
              }),
              "typed twice");
    EXPECT_FALSE(fs::exists(shop_));
}

TEST_F(ShopMake, APasswordOfFewerThanEightCharactersMakesNothing) {
    // Characters, not bytes: seven in nine bytes is too few, eight in eight will do.
    for (const std::string seven : {"Oolong7", "T\xc3\xa9 vert", "1234567"}) {
        EXPECT_EQ(refusal([&] { ims::make_shop(new_shop(), asked(seven)); }),
                  "the password must be at least 8 characters")
            << seven;
        EXPECT_FALSE(fs::exists(shop_)) << seven;
    }
    EXPECT_EQ(ims::admin_password_refusal("T\xc3\xa9 vert!"), std::nullopt);
    EXPECT_EQ(ims::admin_password_refusal(""), "the password must not be empty");
    ims::make_shop(new_shop(), asked("12345678"));
    ims::Connection shop = db();
    EXPECT_TRUE(ims::check_password("12345678", ims::find_account(shop, "1001")->pass));
}

// ---- the store's details --------------------------------------------------------------------

TEST_F(ShopMake, TheStoreDetailsGoToTheStoreRowAndTheFooter) {
    ims::NewShop made = new_shop();
    made.store = {"Caf\xc3\xa9 Nord, \"Ltd\"", "7 Quay Road\nWhitby",
                  " spaced, with = and ; and \\ ", "@orders@cafe.example"};
    ims::make_shop(made, asked());
    ims::Connection shop = db();
    // A final line break is added to the address, as the store information screen keeps it.
    EXPECT_EQ(shop.query("SELECT store_name, address FROM storeinfo"),
              (std::vector<ims::Row>{{"Caf\xc3\xa9 Nord, \"Ltd\"", "7 Quay Road\nWhitby\n"}}));
    const ims::Shop settled(shop_);
    EXPECT_EQ(settled.settings().web_address, " spaced, with = and ; and \\ ");
    EXPECT_EQ(settled.settings().support_email, "@orders@cafe.example");
    // The rest of the settings are the defaults.
    EXPECT_EQ(settled.settings().print_command, ims::ShopSettings{}.print_command);
    EXPECT_EQ(settled.settings().login_notice, ims::ShopSettings{}.login_notice);
}

TEST_F(ShopMake, EmptyDetailsTakeTheDefaultsOfTheShopOrTheDemo) {
    ims::NewShop made = new_shop();
    made.store = {"", "", "", "shop@example.org"};
    ims::make_shop(made, asked());
    EXPECT_EQ(db().query("SELECT store_name, address FROM storeinfo"),
              (std::vector<ims::Row>{{"My Shop", "1 Main Street\nYour Town\n"}}));
    EXPECT_EQ(ims::Shop(shop_).settings().web_address, ims::ShopSettings{}.web_address);
    EXPECT_EQ(ims::Shop(shop_).settings().support_email, "shop@example.org");

    fs::remove_all(shop_);
    ims::NewShop demo = new_shop(true);
    demo.store.name = "Lark Rise Stores";
    ims::make_shop(demo, asked());
    EXPECT_EQ(db().query("SELECT store_name, license, address FROM storeinfo"),
              (std::vector<ims::Row>{
                  {"Lark Rise Stores", "LIC-2024-0117", "12 Market Street\nRiverside\n"}}));
    EXPECT_EQ(ims::store_defaults(true).name, "Brelvane Corner Shop");
    EXPECT_EQ(ims::store_defaults(false).web, ims::ShopSettings{}.web_address);
}

TEST_F(ShopMake, DetailsAreAskedAfterTheRefusalsAndBeforeThePassword) {
    std::vector<std::string> order;
    const auto details = [&](ims::StoreDetails& given, const ims::StoreDetails& defaults) {
        order.push_back("details");
        EXPECT_EQ(given.name, "Given");  // what was given stays, the rest is the asker's
        EXPECT_EQ(defaults.name, "My Shop");
        given.address = "Asked Street";
    };
    const auto password = [&] {
        order.push_back("password");
        return std::string("Teapot 44");
    };
    // Refused first: not asked at all.
    write_file(shop_, "not a folder");
    ims::NewShop made = new_shop();
    made.store.name = "Given";
    EXPECT_EQ(refusal([&] { ims::make_shop(made, password, details); }),
              shop_.string() + " exists and is not a folder");
    EXPECT_TRUE(order.empty());
    fs::remove(shop_);
    ims::make_shop(made, password, details);
    EXPECT_EQ(order, (std::vector<std::string>{"details", "password"}));
    EXPECT_EQ(db().query("SELECT store_name, address FROM storeinfo"),
              (std::vector<ims::Row>{{"Given", "Asked Street\n"}}));
}

TEST_F(ShopMake, DetailsThatCannotBeShownAreRefusedBeforeThePassword) {
    const struct {
        ims::StoreDetails store;
        std::string said;
    } cases[] = {
        {{"Two\nlines", "", "", ""}, "the store's name must be one line; nothing was changed"},
        {{"", "", "a\rb", ""}, "the footer's web line must be one line; nothing was changed"},
        {{"", "", "", "a\nb"}, "the footer's email line must be one line; nothing was changed"},
        {{"", "Caf\xe9 Street", "", ""},
         "the store's address is not UTF-8 text; nothing was changed"},
        {{"\xc0\xaf", "", "", ""}, "the store's name is not UTF-8 text; nothing was changed"},
    };
    for (const auto& c : cases) {
        ims::NewShop made = new_shop();
        made.store = c.store;
        EXPECT_EQ(refusal([&] { ims::make_shop(made, asked()); }), c.said);
        EXPECT_FALSE(fs::exists(shop_)) << c.said;
    }
    EXPECT_EQ(asks_, 0);
}

TEST_F(ShopMake, SettingsAlreadyThereKeepTheirFooterAndRefuseAnother) {
    fs::create_directories(shop_);
    const std::string own = "[footer]\nweb=tea.example.net\n";
    write_file(shop_ / "ims.ini", own);
    EXPECT_EQ(ims::store_defaults(shop_, false).web, "tea.example.net");
    EXPECT_EQ(ims::store_defaults(shop_, false).email, ims::ShopSettings{}.support_email);
    ims::NewShop made = new_shop();
    made.store.email = "other@example.net";
    EXPECT_EQ(refusal([&] { ims::make_shop(made, asked()); }),
              (shop_ / "ims.ini").string() +
                  " is already there and stays as it is: change the footer's web and email lines "
                  "there; nothing was changed");
    EXPECT_EQ(asks_, 0);
    EXPECT_FALSE(fs::exists(shop_ / "ims.db"));
    // Its own lines given again are no change.
    made.store = {"Tea Rooms", "", "tea.example.net", ""};
    ims::make_shop(made, asked());
    EXPECT_EQ(read_file(shop_ / "ims.ini"), own);
}

TEST_F(ShopMake, AServerShopGetsItsDetailsToo) {
    const std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    ims::NewShop made = new_shop(false, conninfo);
    made.store = {"Harbour Stores", "1 Quay\nPort Isaac\n", "harbour.example",
                  "ahoy@harbour.example"};
    ims::make_shop(made, asked());
    const ims::Shop settled(shop_);
    EXPECT_EQ(settled.settings().database_server, conninfo);
    EXPECT_EQ(settled.settings().web_address, "harbour.example");
    EXPECT_EQ(settled.settings().support_email, "ahoy@harbour.example");
    EXPECT_EQ(settled.open().query("SELECT store_name, address FROM storeinfo"),
              (std::vector<ims::Row>{{"Harbour Stores", "1 Quay\nPort Isaac\n"}}));
}

TEST_F(ShopMake, AnEmptyImsDbIsFilledAndSettingsAlreadyThereStay) {
    fs::create_directories(shop_);
    write_file(shop_ / "ims.db", "");
    write_file(shop_ / "ims.ini", "[print]\ncommand=lpr\n");
    ims::make_shop(new_shop(), asked());
    EXPECT_EQ(read_file(shop_ / "ims.ini"), "[print]\ncommand=lpr\n");
    ims::Connection shop = db();
    EXPECT_TRUE(ims::find_account(shop, "1001"));
}

// ---- the server line of ims.ini -------------------------------------------------------------

TEST_F(ShopMake, TheServerLineReadsBackAsTheConnectionString) {
    fs::create_directories(shop_);
    const std::string conninfo = R"(host=/tmp/a,b dbname='sh"op' password=back\slash)";
    ims::add_server_setting(shop_ / "ims.ini", conninfo);
    const std::string ini = read_file(shop_ / "ims.ini");
    EXPECT_NE(ini.find("[print]\n"), std::string::npos);  // the defaults first
    EXPECT_NE(ini.find("\nserver=" + ims::ini_text(conninfo) + "\n"), std::string::npos) << ini;
    const ims::Shop shop(shop_);
    EXPECT_TRUE(shop.on_server());
    EXPECT_EQ(shop.settings().database_server, conninfo);
    // Once named, the server is not named again.
    EXPECT_EQ(
        refusal([&] { ims::refuse_database_section(shop_ / "ims.ini"); }),
        (shop_ / "ims.ini").string() + " already has a [database] section; nothing was changed");
    EXPECT_EQ(refusal([&] { ims::refuse_database_section(tmp_ / "none.ini"); }), "");
}

TEST_F(ShopMake, TheServerLineMakesTheSettingsTheOwnersAlone) {
    const auto mode = [&] { return fs::status(shop_ / "ims.ini").permissions() & fs::perms::mask; };
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    fs::create_directories(shop_);
    ims::add_server_setting(shop_ / "ims.ini", "host=/tmp dbname=shop");
    EXPECT_EQ(mode(), owner);
    // A settings file of the folder's own, readable by anyone before.
    fs::remove(shop_ / "ims.ini");
    write_file(shop_ / "ims.ini", "[print]\ncommand=lpr\n");
    fs::permissions(shop_ / "ims.ini", fs::perms::all);
    ims::add_server_setting(shop_ / "ims.ini", "host=/tmp dbname=shop");
    EXPECT_EQ(mode(), owner);
    EXPECT_EQ(read_file(shop_ / "ims.ini").rfind("[print]\ncommand=lpr\n", 0), 0u);
}

TEST_F(ShopMake, AConnectionStringHoldingAPasswordIsRefusedBeforeAnythingIsWritten) {
    const std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    for (const std::string& with :
         {conninfo + " password=Secr3t", std::string("postgresql://u:Secr3t@host.example/db"),
          std::string("postgres://u:Secr3t@/db?host=/tmp")}) {
        EXPECT_EQ(refusal([&] { ims::make_shop(new_shop(false, with), asked()); }),
                  ims::kConninfoPassword)
            << with;
        EXPECT_FALSE(fs::exists(shop_));
        EXPECT_EQ(asks_, 0);
    }
    ims::make_shop(new_shop(), asked());
    const std::string settings = read_file(shop_ / "ims.ini");
    EXPECT_EQ(refusal([&] { ims::copy_shop_to_server(shop_, conninfo + " password=Secr3t"); }),
              ims::kConninfoPassword);
    EXPECT_EQ(read_file(shop_ / "ims.ini"), settings);
    ims::Connection server = ims::open_database(ims::database_server(conninfo));
    EXPECT_EQ(server.query(server.engine().count_tables()).at(0).at(0), "0");
}

// ---- copying to a server ------------------------------------------------------------------

TEST_F(ShopMake, CopyRefusesBeforeReachingTheServer) {
    const std::string nowhere = "host=/nowhere dbname=x";
    EXPECT_EQ(refusal([&] { ims::copy_shop_to_server(shop_, nowhere); }),
              (shop_ / "ims.db").string() + " is no shop database to copy; nothing was changed");

    ims::make_shop(new_shop(), asked());
    {
        ims::Connection shop = db();
        shop.run(R"(UPDATE "storeinfo" SET "store_name" = ?)", {std::string("Caf\xe9")});
    }
    EXPECT_EQ(refusal([&] { ims::copy_shop_to_server(shop_, nowhere); }),
              "cannot copy " + (shop_ / "ims.db").string() +
                  ": row 1 of storeinfo, column store_name, holds bytes that are not UTF-8, "
                  "which the server cannot store; nothing was changed");
    const std::string settings = read_file(shop_ / "ims.ini");
    {
        ims::Connection shop = db();
        shop.run(R"(UPDATE "storeinfo" SET "store_name" = 'Cafe')");
    }
    EXPECT_EQ(refusal([&] {
                  ims::copy_shop_to_server(shop_, nowhere);
              }).rfind("cannot reach the database server: ", 0),
              0u);
    EXPECT_EQ(read_file(shop_ / "ims.ini"), settings);

    std::ofstream(shop_ / "ims.ini", std::ios::app) << "[database]\nserver=\n";
    EXPECT_EQ(
        refusal([&] { ims::copy_shop_to_server(shop_, nowhere); }),
        (shop_ / "ims.ini").string() + " already has a [database] section; nothing was changed");
}

TEST_F(ShopMake, CopyHandsBackEveryTablesRowCount) {
    ims::make_shop(new_shop(true), asked());
    const std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    const std::vector<ims::CopiedTable> copied = ims::copy_shop_to_server(shop_, conninfo);
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const ims::CopiedTable& t : copied) counts.emplace_back(t.table, t.rows);
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::size_t>>{{"employee", 2},
                                                                        {"supplier", 3},
                                                                        {"category", 4},
                                                                        {"product", 12},
                                                                        {"storeinfo", 1},
                                                                        {"committed_bill", 0},
                                                                        {"bill_record", 0}}));
    EXPECT_EQ(ims::Shop(shop_).settings().database_server, conninfo);
    EXPECT_EQ(
        refusal([&] { ims::copy_shop_to_server(shop_, conninfo); }),
        (shop_ / "ims.ini").string() + " already has a [database] section; nothing was changed");
}

TEST_F(ShopMake, CopyOfAShopMadeWithoutTheBillRecordMakesItOnTheServer) {
    ims::make_shop(new_shop(), asked());
    db().run(R"(DROP TABLE "committed_bill")");
    const std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    const std::vector<ims::CopiedTable> copied = ims::copy_shop_to_server(shop_, conninfo);
    EXPECT_EQ(copied.size(), 6u);  // the five and bill_record
    ims::Connection server = ims::open_database(ims::database_server(conninfo));
    EXPECT_EQ(server.query(server.engine().count_tables_named(), {std::string("committed_bill")})
                  .at(0)
                  .at(0),
              "1");
    EXPECT_EQ(server.query(server.engine().count_tables_named(), {std::string("bill_record")})
                  .at(0)
                  .at(0),
              "1");
}

// ---- the way back in ----------------------------------------------------------------------

class AdminBackIn : public ShopMake {
protected:
    void SetUp() override {
        ShopMake::SetUp();
        ims::make_shop(new_shop(true), asked());
    }
    // Recovers with these answers; `told` records whether each ID asked for existed, `asked_new`
    // each ID that was no account's, whose adding add_new_ decides.
    ims::AdminRecovered recover(const fs::path& folder, const std::string& id,
                                const std::string& password) {
        return ims::recover_admin(
            folder,
            [this, id] {
                ++ids_asked_;
                return id;
            },
            [this](const std::string& new_id) {
                asked_new_.push_back(new_id);
                return add_new_;
            },
            [this, password](const std::string&, bool exists) {
                told_.push_back(exists);
                return password;
            });
    }
    int ids_asked_ = 0;
    std::vector<bool> told_;
    bool add_new_ = true;
    std::vector<std::string> asked_new_;
};

TEST_F(AdminBackIn, SetsAPasswordOrAddsAnAdmin) {
    ims::AdminRecovered done = recover(shop_, "1001", "Quince 4");
    EXPECT_EQ(done.id, "1001");
    EXPECT_EQ(done.change, ims::AdminChange::NewPassword);
    done = recover(shop_, "A7", "Plum tree 2");
    EXPECT_EQ(done.change, ims::AdminChange::Added);
    EXPECT_EQ(told_, (std::vector<bool>{true, false}));
    EXPECT_EQ(asked_new_, std::vector<std::string>{"A7"});  // only the ID that was nobody's
    ims::Connection shop = db();
    EXPECT_TRUE(ims::check_password("Quince 4", ims::find_account(shop, "1001")->pass));
    const std::vector<ims::Row> added =
        shop.query("SELECT name, email, gender, address, utype FROM employee WHERE eid = 'A7'");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], (ims::Row{"Administrator", "", "Select", "\n", "Admin"}));
}

TEST_F(AdminBackIn, RefusesWithoutAskingMoreThanItMust) {
    const std::string before = read_file(shop_ / "ims.db");
    EXPECT_EQ(refusal([&] { recover(shop_, "1002", "x"); }),
              "the account 1002 is of user type Employee, not Admin; nothing was changed");
    EXPECT_EQ(refusal([&] { recover(shop_, "", "x"); }),
              "the account ID must not be empty; nothing was changed");
    EXPECT_EQ(refusal([&] { recover(shop_, "1001", ""); }), "the password must not be empty");
    EXPECT_EQ(refusal([&] { recover(shop_, "1001", "Seven77"); }),
              "the password must be at least 8 characters");
    EXPECT_EQ(told_, (std::vector<bool>{true, true}));  // only these were asked for a password
    // An ID that is nobody's, not to be added: refused before the password is asked.
    add_new_ = false;
    EXPECT_EQ(refusal([&] { recover(shop_, "1O01", "Long enough 1"); }),
              "there is no account 1O01, and no new one was added; nothing was changed");
    EXPECT_EQ(asked_new_, std::vector<std::string>{"1O01"});
    EXPECT_EQ(told_, (std::vector<bool>{true, true}));
    ims::Connection shop = db();
    EXPECT_FALSE(ims::find_account(shop, "1O01"));
    EXPECT_EQ(read_file(shop_ / "ims.db"), before);

    ids_asked_ = 0;
    fs::create_directories(tmp_ / "empty");
    write_file(tmp_ / "empty" / "ims.db", "");
    for (const fs::path& folder : {tmp_ / "missing", tmp_ / "empty"})
        EXPECT_EQ(
            refusal([&] { recover(folder, "1001", "x"); }),
            folder.string() + " holds no shop (no ims.db, or an empty one); nothing was changed");
    EXPECT_EQ(ids_asked_, 0);
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
}

}  // namespace
