#include "kit/print_command.h"

#include <QProcess>

namespace ims::kit {

PrintCommand print_command(const std::string& command) {
    QStringList words = QProcess::splitCommand(QString::fromStdString(command));
    if (words.isEmpty()) words << QStringLiteral("lp");
    PrintCommand out;
    out.program = words.takeFirst();
    out.arguments = words;
    return out;
}

}  // namespace ims::kit
