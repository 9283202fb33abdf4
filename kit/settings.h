#pragma once
// Deployment settings, from ims.ini in the working directory. A missing file or key gives
// the default.
//
//   [login]   notice=...              the login window's notice lines (\n between lines)
//   [footer]  web=...  email=...      the billing window's footer
//   [print]   command=lp             the program that prints a text file (the file is its
//                                    last argument)
//   [database] server="..."          the libpq connection string of the PostgreSQL server
//                                    that holds the shop's tables; none: ims.db
//
// The file follows QSettings' INI rules: a value holding commas or quotes is written in quotes
// as a whole, with \" for an inner quote and \n for a line break.

#include <QString>
#include <QStringList>

namespace ims::kit {

struct Settings {
    QString login_notice;
    QString web_address;
    QString support_email;
    QString print_program;        // first word of the print command
    QStringList print_arguments;  // the rest; the file name is appended
    QString database_server;      // empty for ims.db
};

Settings settings();

}  // namespace ims::kit
