#include "data/bill_mirror.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "data/bills.h"
#include "data/shop.h"
#include "data/shop_copy.h"
#include "data/terminal_text.h"
#include "data/till.h"

namespace ims {

namespace {

// How many texts one statement fetches: few enough to keep each statement small, many enough
// that a till joining a shop of a million bills makes a few thousand round trips, not a
// million.
constexpr std::size_t kFetchBatch = 500;

// The number a record's number text is, when it is a bill number's own text (the digits
// bill_file_name writes, no sign, no leading zero): only those are written into the folder,
// so a row can never name anything but {number}.txt in it.
std::optional<std::int64_t> canonical_number(std::string_view text) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(n);
}

// The numbers of the folder's entries named as bills are: {number}.txt. Whatever the entry is
// (a file, a folder, a dangling link), its name is taken.
std::vector<std::int64_t> numbers_in(const std::filesystem::path& folder) {
    std::vector<std::int64_t> numbers;
    for (const std::string& name : list_folder(folder)) {
        const std::string_view n(name);
        if (n.size() < 5 || !n.ends_with(".txt")) continue;
        if (const auto number = canonical_number(n.substr(0, n.size() - 4)))
            numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// How many bills are written before they are put on the disk together: each is held open
// (and locked) until then.
constexpr std::size_t kWriteBatch = 250;

bool holds_exactly(const std::filesystem::path& path, std::string_view bytes);

// Rows [from, to) of (number, text): written under hidden names, put on the disk together,
// then each placed under its own name, never over a file there.
void place_bills(const std::filesystem::path& folder, const TextRows& bills, std::size_t from,
                 std::size_t to, MirroredBills& mirrored) {
    std::vector<HiddenBill> written;
    written.reserve(to - from);
    std::vector<std::string_view> texts;
    try {
        for (std::size_t i = from; i < to; ++i) {
            const auto number = canonical_number(bills.cell(i, 0));
            if (!number) continue;
            written.push_back(
                HiddenBill::write_file(folder, *number, bills.cell(i, 1), Sync::later));
            texts.push_back(bills.cell(i, 1));
        }
        if (written.empty()) return;
        // Whole on the disk before any name shows them.
        sync_bill_folder(folder);
    } catch (...) {
        for (HiddenBill& bill : written) bill.remove(Sync::later);
        throw;
    }
    std::size_t placed = 0;
    try {
        for (; placed < written.size(); ++placed) {
            HiddenBill& bill = written[placed];
            if (bill.place(Sync::later) == Placed::Done) {
                ++mirrored.written;
                continue;
            }
            bill.remove(Sync::later);
            // Taken since the listing: by this very bill (a till of a shared folder, another
            // mirror), or by a file of its own, which stays as it is.
            const std::string name = bill_file_name(bill.number());
            if (!holds_exactly(folder / name, texts[placed])) mirrored.taken.push_back(name);
        }
    } catch (...) {
        for (std::size_t i = placed; i < written.size(); ++i) written[i].remove(Sync::later);
        throw;
    }
    sync_bill_folder(folder);
}

bool holds_exactly(const std::filesystem::path& path, std::string_view bytes) {
    try {
        return read_text_file(path, bytes.size()) == bytes;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

MirroredBills mirror_bill_records(Connection& db, const std::filesystem::path& folder) {
    MirroredBills mirrored;
    if (!keeps_bill_texts(db)) return mirrored;
    const std::string record = quoted(kBillRecordTable.name);
    // The bills whose own till has placed them, in one statement and so one snapshot: a bill
    // whose committed_bill row is gone is in its till's folder already.
    std::string numbers_sql = R"(SELECT "number" FROM )" + record;
    if (keeps_bill_records(db)) {
        const std::string committed = quoted(kCommittedBillTable.name);
        numbers_sql += " WHERE NOT EXISTS (SELECT 1 FROM " + committed + " WHERE " + committed +
                       R"(."number" = )" + record + R"(."number"))";
    }
    const TextRows numbers = db.query_listing(numbers_sql);
    // Listed after the record was read: a bill placed in a shared folder by then is seen here.
    const std::vector<std::int64_t> present = numbers_in(folder);

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string_view text = numbers.cell(i, 0);
        const auto number = canonical_number(text);
        if (number && !std::binary_search(present.begin(), present.end(), *number))
            missing.emplace_back(text);
    }

    for (std::size_t at = 0; at < missing.size(); at += kFetchBatch) {
        const std::size_t n = std::min(kFetchBatch, missing.size() - at);
        std::string sql = R"(SELECT "number", "text" FROM )" + record + R"( WHERE "number" IN ()";
        Params params;
        params.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            sql += k == 0 ? "?" : ", ?";
            params.emplace_back(missing[at + k]);
        }
        sql += ")";
        const TextRows bills = db.query(sql, params);
        for (std::size_t from = 0; from < bills.size(); from += kWriteBatch)
            place_bills(folder, bills, from, std::min(bills.size(), from + kWriteBatch), mirrored);
    }
    return mirrored;
}

std::optional<std::int64_t> bill_file_number(std::string_view name) {
    if (name.size() < 5 || !name.ends_with(".txt")) return std::nullopt;
    return canonical_number(name.substr(0, name.size() - 4));
}

std::size_t record_bill_folder(Connection& db, const std::filesystem::path& folder,
                               const std::vector<WaitingBill>& waiting) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A shop with no bill folder has no bills; one linked in from elsewhere (a shared folder) has.
    if (!fs::is_directory(folder, ec)) return 0;
    std::vector<BillFile> bills;
    for (std::string& name : list_folder(folder)) {
        if (!is_bill_entry(name)) continue;
        const auto number = bill_file_number(name);
        if (!number || !fs::is_regular_file(fs::symlink_status(folder / name, ec))) continue;
        bills.push_back({*number, folder / name, {}});
    }
    std::sort(bills.begin(), bills.end(),
              [](const BillFile& a, const BillFile& b) { return a.number < b.number; });
    for (const WaitingBill& w : waiting) {
        const auto same = [&](const BillFile& b) { return b.number == w.number; };
        if (std::any_of(bills.begin(), bills.end(), same) || !hidden_bill_number(w.file) ||
            *hidden_bill_number(w.file) != w.number ||
            !fs::is_regular_file(fs::symlink_status(folder / w.file, ec)))
            continue;
        bills.push_back({w.number, folder / w.file, {}});
    }
    return record_bill_files(db, bills);
}

std::size_t record_bill_files(Connection& db, const std::vector<BillFile>& bills) {
    const std::string insert =
        "INSERT INTO " + quoted(kBillRecordTable.name) + R"( ("number", "text") VALUES )";
    for (std::size_t at = 0; at < bills.size(); at += kFetchBatch) {
        const std::size_t n = std::min(kFetchBatch, bills.size() - at);
        std::string sql = insert;
        Params params;
        params.reserve(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
            const BillFile& bill = bills[at + k];
            std::string text = read_text_file(bill.path, kMaxBillBytes);
            if (!server_can_hold(text))
                throw std::runtime_error(
                    (bill.shown.empty() ? bill.path.string() : bill.shown) + " holds " +
                    (text.find('\0') != std::string::npos ? "a NUL byte"
                                                          : "bytes that are not UTF-8") +
                    ", which the server cannot store");
            sql += k == 0 ? "(?, ?)" : ", (?, ?)";
            params.emplace_back(std::to_string(bill.number));
            params.emplace_back(std::move(text));
        }
        db.run(sql, params);
    }
    return bills.size();
}

void mirror_shop_bills(const Shop& shop, std::string_view program) noexcept {
    if (!shop.on_server()) return;
    try {
        std::vector<std::string> notes;
        const std::string lead = std::string(program) + ": ";
        try {
            Connection db = shop.open();
            const MirroredBills mirrored = mirror_bill_records(db, shop.bill_folder());
            for (const std::string& name : mirrored.taken)
                notes.push_back(lead + "the shop's bill " + name + " is not in " +
                                shop.bill_folder().string() + ": another file has its name");
        } catch (const std::exception& e) {
            notes.push_back(
                lead + "the bill folder is read without the server's newer bills: " + e.what());
        }
        for (const std::string& note : notes) std::cerr << terminal_text(note) << '\n';
        std::cerr.flush();
    } catch (...) {
        // Out of memory for a note: the folder is read all the same.
    }
}

}  // namespace ims
