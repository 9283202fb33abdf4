#include "kit/settings.h"

#include <QProcess>
#include <QSettings>

namespace ims::kit {

namespace {

// INI values with unquoted commas come back as lists; the settings are single texts.
QString text(const QSettings& ini, const QString& key, const QString& fallback) {
    const QVariant v = ini.value(key, fallback);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

}  // namespace

Settings settings() {
    QSettings ini(QStringLiteral("ims.ini"), QSettings::IniFormat);
    Settings s;
    s.login_notice = text(ini, QStringLiteral("login/notice"),
                          QStringLiteral("Welcome! Log in with your employee ID.\n"
                                         "Forgot your password?\n"
                                         "Ask the shop manager to reset it."));
    s.web_address = text(ini, QStringLiteral("footer/web"), QStringLiteral("www.example.com"));
    s.support_email =
        text(ini, QStringLiteral("footer/email"), QStringLiteral("support@example.com"));
    // The command is split into words here and started without a shell; the file to print
    // becomes its last argument.
    QStringList words =
        QProcess::splitCommand(text(ini, QStringLiteral("print/command"), QStringLiteral("lp")));
    if (words.isEmpty()) words << QStringLiteral("lp");
    s.print_program = words.takeFirst();
    s.print_arguments = words;
    // Commas belong to a connection string (host=a,b), so an unquoted one keeps them as typed.
    const QVariant server = ini.value(QStringLiteral("database/server"));
    s.database_server = server.typeId() == QMetaType::QStringList
                            ? server.toStringList().join(QLatin1Char(','))
                            : server.toString();
    return s;
}

}  // namespace ims::kit
