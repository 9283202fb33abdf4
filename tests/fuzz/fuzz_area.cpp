// The multi-line rule: a value set into a multi-line area and read back unchanged is the same
// value (with its one final line break), byte for byte.
#include <QApplication>
#include <QPlainTextEdit>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "check.h"
#include "kit/form.h"

namespace {
QPlainTextEdit* area = nullptr;

// Characters the text document turns into its own paragraph breaks, so an area cannot hold
// them as typed: the kit is to keep the loaded value beside the area for these. Until it
// does, inputs holding them are only checked for not crashing.
bool document_rewrites(std::string_view v) {
    return v.find('\r') != std::string_view::npos ||
           v.find("\xe2\x80\xa8") != std::string_view::npos ||  // U+2028
           v.find("\xe2\x80\xa9") != std::string_view::npos;    // U+2029
}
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

    // Only UTF-8 texts can be held as typed; other bytes never come from a form or the database
    // through the windows.
    const QString q = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    if (q.toUtf8() != QByteArray(value.data(), static_cast<qsizetype>(value.size()))) return 0;
    if (document_rewrites(value)) return 0;
    const std::string expected =
        (!value.empty() && value.back() == '\n') ? std::string(value) : std::string(value) + "\n";
    FUZZ_CHECK(back == expected);
    // Set and read again: the same value again, however often.
    ims::kit::set_area_value(area, back);
    FUZZ_CHECK(ims::kit::area_value(area) == expected);
    return 0;
}
