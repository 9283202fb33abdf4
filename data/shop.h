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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"

namespace ims {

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
    // A new connection to the shop's database. Throws OpenError when it cannot be reached.
    Connection open() const { return open_database(place_); }

private:
    std::filesystem::path folder_;
    ShopSettings settings_;
    DatabasePlace place_;
};

// The shop folder of `ims --shop`, `ims-takings --shop` and the menu entry:
// $XDG_DATA_HOME/ims/shop, where an unset, empty or relative XDG_DATA_HOME means
// $HOME/.local/share, by the XDG base directory rules.
std::filesystem::path default_shop_folder();

}  // namespace ims
