#pragma once
// The shop: one folder, its settings, its database and its bill folder. Windows and tools are
// handed a Shop and ask it; nothing else reads ims.ini or knows where the database is.
//
//   DIR/ims.db     the SQLite database (unless ims.ini names a server)
//   DIR/bill/      one text file per bill
//   DIR/images/    the window pictures
//   DIR/ims.ini    settings, optional: a missing file or key gives the default
//
// A Shop of the folder "" is the working directory, the program's rule without options: its
// paths are then the bare names ("ims.db", "bill"), as they always were.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"

namespace ims {

class ServerKeeper;

inline constexpr const char* kSettingsFile = "ims.ini";
inline constexpr const char* kBillFolderName = "bill";
inline constexpr const char* kPictureFolderName = "images";

// What ims.ini says, each value as the program uses it, every missing one its default.
//
//   [login]    notice=...          the login window's notice lines (\n between lines)
//   [footer]   web=...  email=...  the billing window's footer
//   [print]    command=lp          the program that prints a text file (the file is its last
//                                  argument); split into words by the window that prints
//              receipt=DEVICE      a receipt printer that Print sends ESC/POS bytes to instead:
//                                  a path (/dev/usb/lp0, or a file) or HOST[:PORT] (raw TCP,
//                                  port 9100 by default); none: the print command prints
//              receipt_width=48    characters per line: 32, 42 or 48 (anything else: 48)
//              drawer=no           yes: a saved bill opens the cash drawer on the receipt
//                                  printer
//   [database] server="..."        the libpq connection string of the PostgreSQL server that
//                                  holds the shop's tables; none: ims.db
//
// The file follows QSettings' INI rules (data/ini.h): a value holding commas or quotes is
// written in quotes as a whole, with \" for an inner quote and \n for a line break.
struct ShopSettings {
    std::string login_notice =
        "Welcome! Log in with your employee ID.\nForgot your password?\n"
        "Ask the shop manager to reset it.";
    std::string web_address = "www.example.com";
    std::string support_email = "support@example.com";
    std::string print_command = "lp";
    std::string receipt_printer;  // empty for none
    int receipt_width = 48;       // 32, 42 or 48
    bool drawer = false;
    std::string database_server;  // empty for ims.db
    // Whether the file has a [database] section at all, whatever it holds: the setup tool never
    // writes a server line over one.
    bool database_section = false;
};

// The settings a file's bytes give. Never throws: what cannot be read is the default.
ShopSettings read_settings(std::string_view ini_bytes);

class Shop {
public:
    // The shop in `folder` ("" for the working directory), with the settings its ims.ini holds
    // now. A missing or unreadable ims.ini gives the defaults.
    explicit Shop(std::filesystem::path folder = {});
    // A shop with the given settings, whatever its ims.ini says: for tests and for a shop
    // being made.
    Shop(std::filesystem::path folder, ShopSettings settings);

    const std::filesystem::path& folder() const { return folder_; }
    // A name inside the folder: the bare name for the working directory.
    std::filesystem::path path(std::string_view name) const;
    std::filesystem::path settings_file() const { return path(kSettingsFile); }
    std::filesystem::path database_file() const { return path(kDatabaseFile); }
    std::filesystem::path bill_folder() const { return path(kBillFolderName); }
    std::filesystem::path picture_folder() const { return path(kPictureFolderName); }

    const ShopSettings& settings() const { return settings_; }
    // Where the tables are: the server ims.ini names, or ims.db in the folder.
    const DatabasePlace& database() const { return place_; }
    bool on_server() const { return !place_.server.empty(); }
    // A connection to the shop's database for one action. Throws OpenError when it cannot be
    // reached. On ims.db a new connection each time: opening the file is cheap, and a kept one
    // would go on with a file that a restore or a copy replaced. On a server, the till's kept
    // connection (data/server.h, ServerKeeper), lent to this action and checked first: copies of
    // a Shop share it.
    Connection open() const;
    // Whether the shop's database answers now, waiting at most 5 s: true on ims.db; on a server,
    // the kept connection's round trip (or a new connection). Never throws, never shows
    // anything; thread-safe, so it may run away from the window's thread.
    bool server_answers() const noexcept;
    // How many connections to the server this shop (and its copies) opened so far; 0 on ims.db.
    long long server_connections_opened() const;

private:
    std::filesystem::path folder_;
    ShopSettings settings_;
    DatabasePlace place_;
    std::shared_ptr<ServerKeeper> keeper_;  // a server shop's kept connection
};

// The shop folder of `ims --shop`, `ims-takings --shop` and the menu entry:
// $XDG_DATA_HOME/ims/shop, where an unset, empty or relative XDG_DATA_HOME means
// $HOME/.local/share, by the XDG base directory rules.
std::filesystem::path default_shop_folder();

}  // namespace ims
