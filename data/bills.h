#pragma once
// Bill files: one text file per bill in the folder "bill", named by the bill number.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// A bill's text on its way into the folder. It is written whole and put on the disk, with its
// entry in the folder, under a hidden name that no reader takes for a bill,
// ".{number}.txt.XXXXXX"; the till writes the bill's stock only then, and links the text in
// under the bill's own name "{number}.txt" only once that write committed (pos/sale.h). The
// object holds a lock on the file while it lives, so that a till settling the hidden bills of
// tills that stopped (settle_hidden_bills, pos/sale.h) leaves one that is still being saved
// alone; the file itself stays when the object goes, unless placed or removed.
enum class Placed { Done, Taken };
// Whether a write or a placing is put on the disk at once, or left for sync_bill_folder (below)
// to put there with many others: a folder being filled with thousands of bills.
enum class Sync { now, later };

class HiddenBill {
public:
    // Writes text plus one line break for the bill `number`, readable by its owner only. Throws
    // std::runtime_error naming folder/{number}.txt and the reason, leaving nothing, when the
    // folder is missing or the text cannot be written whole (a full disk).
    static HiddenBill write(const std::filesystem::path& folder, std::int64_t number,
                            std::string_view text);
    // The same for a file's bytes exactly, no line break added (a bill of a server shop's
    // record, data/bill_mirror.h).
    static HiddenBill write_file(const std::filesystem::path& folder, std::int64_t number,
                                 std::string_view bytes, Sync sync = Sync::now);
    // A hidden bill left in the folder, held now; nothing when a living till holds it, it is
    // gone, or the name is not a hidden bill's.
    static std::optional<HiddenBill> hold(const std::filesystem::path& folder,
                                          const std::string& name);

    HiddenBill(HiddenBill&& other) noexcept;
    HiddenBill& operator=(HiddenBill&&) = delete;
    ~HiddenBill();

    // Links the text in under "{number}.txt", never replacing a file there, then removes the
    // hidden name. Done also when that name is this very file already (a till stopped between
    // the two); Taken when it is another file, the hidden file staying. Throws when the folder
    // refuses.
    Placed place(Sync sync = Sync::now);
    // Removes the hidden name.
    void remove(Sync sync = Sync::now);
    // The text as written (with its final line break), or its first max_bytes.
    std::string text(std::uint64_t max_bytes) const;

    std::int64_t number() const { return number_; }
    const std::string& name() const { return name_; }  // the hidden name in the folder

private:
    HiddenBill(std::filesystem::path folder, std::string name, std::int64_t number, int fd);
    static HiddenBill written(const std::filesystem::path& folder, std::int64_t number,
                              std::string_view bytes, std::string_view end, Sync sync);
    std::filesystem::path folder_;
    std::string name_;
    std::int64_t number_;
    int fd_;
};

// Puts on the disk everything written into the folder's file system so far (the texts and
// names of bills written or placed with Sync::later among them). Throws when it cannot.
void sync_bill_folder(const std::filesystem::path& folder);

// Puts the folder's own entries on the disk (the names linked in and removed so far); throws
// when it cannot.
void sync_bill_names(const std::filesystem::path& folder);

// The number a hidden bill's name tells; nothing for any other name.
std::optional<std::int64_t> hidden_bill_number(std::string_view name);
// The names of the folder's hidden bills, unsorted. Throws when the folder cannot be read.
std::vector<std::string> list_hidden_bills(const std::filesystem::path& folder);

// Saves a bill as folder/{number}.txt at once, never replacing an earlier bill: while that
// name is taken the next number is tried, and the text is composed again for it, so that a
// bill always names the number of its file. The file holds text_for(number) plus one line
// break, and appears whole or not at all (a HiddenBill placed). Returns the number actually
// used; throws std::runtime_error with the reason when the folder is missing or the file
// cannot be created or written completely.
std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       const std::function<std::string(std::int64_t)>& text_for);
// The same for a text that does not name its number.
std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       std::string_view text);

// Whether folder/{number}.txt is there (a file, a folder, even a dangling link).
bool bill_file_exists(const std::filesystem::path& folder, std::int64_t number);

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

// The largest bill file the bill viewer shows: far beyond any bill the till writes, and small
// enough to lay out in a few seconds.
inline constexpr std::uint64_t kMaxBillBytes = std::uint64_t{16} << 20;

// Reads a whole regular file. Throws std::runtime_error with the reason when it cannot, when
// the name is a symbolic link (never followed), a folder, a pipe or any other kind, and when
// the file holds more than max_bytes (the reason then names the file and its size).
std::string read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes = UINT64_MAX);

}  // namespace ims
