#pragma once
// The print command of ims.ini ([print] command, data/shop.h) as the program starts it: split
// into words as a shell would, started directly without one, the file to print appended as its
// last argument.

#include <QString>
#include <QStringList>

#include <string>

namespace ims::kit {

struct PrintCommand {
    QString program;        // the first word
    QStringList arguments;  // the rest; the file name is appended
};

// The words of the command; a command of no words is "lp".
PrintCommand print_command(const std::string& command);

}  // namespace ims::kit
