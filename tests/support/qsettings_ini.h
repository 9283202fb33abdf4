#pragma once
// ims.ini as QSettings reads it, the way the program read it before the core did: the
// reference that the core's reading (data/ini.h, ims::read_settings) is compared with.

#include <QSettings>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>

#include <string>
#include <string_view>

#include "data/ini.h"
#include "data/shop.h"

namespace ims::test {

// The five settings of `file` read by QSettings, each joined as the program joined a list (the
// texts with ", ", the server line with ","), as UTF-8; a missing key keeps its default.
inline ShopSettings qsettings_reading(const QString& file) {
    const QSettings ini(file, QSettings::IniFormat);
    ShopSettings s;
    const auto text = [&](const char* key, std::string& into, const char* separator) {
        const QVariant v = ini.value(QString::fromLatin1(key));
        if (!ini.contains(QString::fromLatin1(key))) return;
        const QString t = v.typeId() == QMetaType::QStringList
                              ? v.toStringList().join(QString::fromLatin1(separator))
                              : v.toString();
        const QByteArray bytes = t.toUtf8();
        into.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    text("login/notice", s.login_notice, ", ");
    text("footer/web", s.web_address, ", ");
    text("footer/email", s.support_email, ", ");
    text("print/command", s.print_command, ", ");
    text("database/server", s.database_server, ",");
    return s;
}

// A UTF-8 text as the core holds it, a leading U+FEFF kept (QString::fromUtf8 drops it).
inline QString qstring(std::string_view text) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Whether the core reads the key as a Qt data stream (@Variant(...), @DateTime(...)), the one
// kind of value it does not decode: QSettings may give such a value any type.
inline bool data_stream(std::string_view bytes, const char* section, const char* key) {
    const auto v = ini_value(bytes, section, key);
    return v && v->stream;
}

}  // namespace ims::test
