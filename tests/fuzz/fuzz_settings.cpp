// Reading ims.ini: whatever the file holds, the settings come back (a print program is always
// there), and a value that QSettings itself wrote is read back exactly, commas and quotes
// included.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "check.h"
#include "data/shop.h"
#include "kit/print_command.h"

namespace {
QTemporaryDir* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    folder = new QTemporaryDir;
    FUZZ_CHECK(folder->isValid());
    QDir::setCurrent(folder->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    QFile::remove(QStringLiteral("ims.ini"));
    if (data[0] & 1) {
        // Any bytes at all as the file.
        QFile file(QStringLiteral("ims.ini"));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(rest);
        file.close();
        const ims::ShopSettings s = ims::Shop("").settings();
        FUZZ_CHECK(!ims::kit::print_command(s.print_command).program.isEmpty());
        return 0;
    }
    // A value as QSettings writes it.
    const QString value = QString::fromUtf8(rest);
    const char* const keys[] = {"login/notice", "footer/web", "footer/email"};
    const char* key = keys[(data[0] >> 1) % 3];
    {
        QSettings writer(QStringLiteral("ims.ini"), QSettings::IniFormat);
        writer.setValue(QString::fromLatin1(key), value);
        writer.sync();
        FUZZ_CHECK(writer.status() == QSettings::NoError);
    }
    const ims::ShopSettings s = ims::Shop("").settings();
    const std::string& read = key[0] == 'l'   ? s.login_notice
                              : key[7] == 'w' ? s.web_address
                                              : s.support_email;
    FUZZ_CHECK(QString::fromStdString(read) == value);
    FUZZ_CHECK(ims::kit::print_command(s.print_command).program == QStringLiteral("lp"));
    return 0;
}
