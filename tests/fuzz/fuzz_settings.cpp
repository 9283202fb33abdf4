// Reading ims.ini: whatever the file holds, the core reads the five settings as QSettings does;
// and a value that QSettings writes, the core reads back as QSettings does (exactly, wherever
// QSettings reads its own writing back exactly), while what ini_text writes both read back
// exactly.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <QTemporaryDir>
#include <new>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "data/ini.h"
#include "data/shop.h"
#include "tests/support/qsettings_ini.h"

namespace {

QTemporaryDir* folder = nullptr;
int files = 0;

// QSettings trusts what it holds of a file while the file's size and time stay, so each file
// gets a name of its own.
QString fresh(std::string_view bytes) {
    const QString name = folder->filePath(QStringLiteral("ims-%1.ini").arg(++files));
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return name;
}

std::string file_of(const QString& name) {
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

struct Key {
    const char* section;
    const char* key;
    std::string ims::ShopSettings::*field;
};

const Key kKeys[] = {
    {"login", "notice", &ims::ShopSettings::login_notice},
    {"footer", "web", &ims::ShopSettings::web_address},
    {"footer", "email", &ims::ShopSettings::support_email},
    {"print", "command", &ims::ShopSettings::print_command},
    {"database", "server", &ims::ShopSettings::database_server},
};

// The core reads the bytes as QSettings does, but for a value of another type than text
// (@Variant(...), @DateTime(...)), which the core does not decode.
void same_reading(std::string_view bytes) {
    const QString name = fresh(bytes);
    ims::ShopSettings qt;
    try {
        qt = ims::test::qsettings_reading(name);
    } catch (const std::bad_alloc&) {
        // QSettings itself takes a data stream's stated length on trust (@Variant holding a
        // byte array of 2^64 - 6 bytes): the reference has no reading to compare with then.
        QFile::remove(name);
        (void)ims::read_settings(bytes);
        return;
    }
    QFile::remove(name);
    const ims::ShopSettings core = ims::read_settings(bytes);
    for (const Key& k : kKeys)
        FUZZ_CHECK(qt.*k.field == core.*k.field || ims::test::data_stream(bytes, k.section, k.key));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    folder = new QTemporaryDir;
    FUZZ_CHECK(folder->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // Any bytes at all as the file.
        same_reading(rest);
        return 0;
    }
    // A value as QSettings writes it, and as ini_text writes it.
    const Key& k = kKeys[(data[0] >> 1) % 5];
    const QString key = QString::fromLatin1(k.section) + u'/' + QString::fromLatin1(k.key);
    const QString value = ims::test::qstring(rest);
    const QByteArray utf8 = value.toUtf8();
    const std::string exact(utf8.constData(), static_cast<std::size_t>(utf8.size()));

    const QString written = fresh({});
    {
        QSettings writer(written, QSettings::IniFormat);
        writer.setValue(key, value);
        writer.sync();
        FUZZ_CHECK(writer.status() == QSettings::NoError);
    }
    const std::string by_qt = file_of(written);
    QFile::remove(written);
    same_reading(by_qt);
    const QString again = fresh(by_qt);
    const bool qt_exact = QSettings(again, QSettings::IniFormat).value(key) == QVariant(value);
    QFile::remove(again);

    const std::string line = std::string(k.key) + "=" + ims::ini_text(rest) + "\n";
    const std::string by_core = "[" + std::string(k.section) + "]\n" + line;
    if (qt_exact) {
        FUZZ_CHECK(ims::read_settings(by_qt).*k.field == exact);
        FUZZ_CHECK(by_qt == by_core);
    }
    FUZZ_CHECK(ims::read_settings(by_core).*k.field == exact);
    const QString mine = fresh(by_core);
    FUZZ_CHECK(QSettings(mine, QSettings::IniFormat).value(key) == QVariant(value));
    QFile::remove(mine);
    return 0;
}
