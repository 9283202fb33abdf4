#pragma once
// Bill files: one text file per bill in the folder "bill", named by the bill number.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/clock.h"

namespace ims {

inline constexpr const char* kBillFolder = "bill";

// "%H%M%S" read as an integer plus "%d%m%Y" read as an integer:
// 5 March 2024 14:07:09 gives 140709 + 5032024 = 5172733.
std::int64_t bill_number(const LocalTime& t);

// "{number}.txt"
std::string bill_file_name(std::int64_t number);

// Saves a bill as folder/{number}.txt, never replacing an earlier bill: while that name is
// taken the next number is tried, and the text is composed again for it, so that a bill always
// names the number of its file. The file holds text_for(number) plus one line break, is
// readable by its owner only, and appears whole or not at all: it is written under a
// temporary name in the folder and then linked in under its own name. Returns the number
// actually used; throws std::runtime_error with the reason when the folder is missing or the
// file cannot be created or written completely.
std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       const std::function<std::string(std::int64_t)>& text_for);
// The same for a text that does not name its number.
std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       std::string_view text);

// The first free bill number at or after `number` in the folder (no file of that name yet).
std::int64_t free_bill_number(const std::filesystem::path& folder, std::int64_t number);

// Entry names of the folder in the order the file system returns them, unsorted.
// Throws std::runtime_error when the folder cannot be read.
std::vector<std::string> list_folder(const std::filesystem::path& folder);

// An entry is a bill when the text after its last "." is exactly "txt" (a name without a dot
// counts when it is "txt" itself).
bool is_bill_entry(std::string_view name);

// The bill number text of an entry: the text before its first ".".
std::string bill_number_text(std::string_view name);
inline std::string_view bill_number_view(std::string_view name) {
    return name.substr(0, name.find('.'));
}

// Reads a whole regular file. Throws std::runtime_error with the reason when it cannot, and
// when the name is a symbolic link (never followed), a folder, a pipe or any other kind.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace ims
