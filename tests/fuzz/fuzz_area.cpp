// The multi-line rule: a value set into a multi-line area and read back unchanged is the same
// value (with its one final line break), byte for byte, whatever the bytes.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "check.h"
#include "kit/form.h"

namespace {
QPlainTextEdit* area = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    area = new QPlainTextEdit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value = as_text(data, size);
    ims::kit::set_area_value(area, value);
    const std::string back = ims::kit::area_value(area);
    FUZZ_CHECK(!back.empty() && back.back() == '\n');

    // Any stored bytes come back as they were: CR, U+2029 and bytes that are not UTF-8
    // included, since the area keeps what it was loaded with.
    const std::string expected =
        (!value.empty() && value.back() == '\n') ? std::string(value) : std::string(value) + "\n";
    FUZZ_CHECK(back == expected);
    // Set and read again: the same value again, however often.
    ims::kit::set_area_value(area, back);
    FUZZ_CHECK(ims::kit::area_value(area) == expected);

    // A change typed into the area is what it reads, never the value it was loaded with.
    // (Only for texts the document holds as they are: UTF-8 without CR, U+2028 or U+2029.)
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    const bool held = QString::fromUtf8(bytes).toUtf8() == bytes &&
                      value.find('\r') == std::string_view::npos &&
                      value.find("\xe2\x80\xa8") == std::string_view::npos &&
                      value.find("\xe2\x80\xa9") == std::string_view::npos;
    if (held) {
        QTextCursor end(area->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("x"));
        FUZZ_CHECK(ims::kit::area_value(area) == expected.substr(0, expected.size() - 1) + "x\n");
    }
    // No event loop runs here: the queued signals and deferred deletes of the area's document
    // are delivered each round, as the loop would, or they pile up without end.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
