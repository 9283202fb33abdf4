#pragma once
// Reading and writing ims.ini by QSettings' INI rules, without Qt: the program's settings file
// was always read by QSettings, and files written by hand or by QSettings must read the same.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ims {

// One value as QSettings reads it: one text, or a list of texts when the value held commas
// outside quotes.
struct IniValue {
    std::vector<std::string> parts;
    bool list = false;
    // A value QSettings keeps as a Qt data stream (@Variant(...), @DateTime(...)) of a type whose
    // text is not plain (a date, a list...): one the program never writes, read here as an
    // empty text.
    bool stream = false;
};

// The value of `key` in `section` of the file's bytes (the section "General" is the keys
// before any section), or nothing when the file does not hold it, or holds it where QSettings
// does not look for it (a key with a slash before any section, a section hidden by another
// whose name sorts between it and the key).
std::optional<IniValue> ini_value(std::string_view bytes, std::string_view section,
                                  std::string_view key);

// Whether the file's bytes hold a section of that name, as QSettings reads section headers
// (repeats and spellings such as "[ database ]" included), empty or not.
bool ini_has_section(std::string_view bytes, std::string_view section);

// A text as QSettings writes it as a value: escaped, and quoted when it needs quotes. Both
// QSettings and ini_value read it back exactly (invalid UTF-8 as U+FFFD); where QSettings'
// own writing would not read back, a U+FEFF that its reader would drop, it is escaped.
std::string ini_text(std::string_view text);

}  // namespace ims
