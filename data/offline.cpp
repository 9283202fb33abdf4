#include "data/offline.h"

#include <fcntl.h>
#include <gmpxx.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "data/bills.h"
#include "data/numbers.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/till.h"

namespace ims {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

bool write_all(int fd, std::string_view data) {
    const char* at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", folder, errno);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0 && error != EINVAL && error != EROFS) fail("cannot sync", folder, error);
}

void make_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        const std::filesystem::path parent =
            folder.has_parent_path() ? folder.parent_path() : std::filesystem::path(".");
        sync_folder(parent);
        return;
    }
    if (errno != EEXIST) fail("cannot create", folder, errno);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error("cannot use " + folder.string() + ": not a folder");
}

// Writes the file whole under a temporary name, syncs it, renames it in over `name` and syncs
// the folder: after a power cut the name holds the old text or the new one, never a part.
void replace_file(const std::filesystem::path& folder, const std::string& name,
                  std::string_view text) {
    std::string temp = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create", folder / name, errno);
    int error = 0;
    if (!write_all(fd, text))
        error = errno;
    else if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), (folder / name).c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail("cannot write", folder / name, error);
    }
    sync_folder(folder);
}

std::optional<std::string> read_small(const std::filesystem::path& path) {
    try {
        return read_text_file(path, 1 << 20);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> read_number_file(const std::filesystem::path& path) {
    std::optional<std::string> text = read_small(path);
    if (!text) return std::nullopt;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    const auto n = read_integer_text(*text);
    if (!n || *n < 0 || std::to_string(*n) != *text) return std::nullopt;
    return n;
}

class FileLock {
public:
    FileLock(const std::filesystem::path& path, bool wait) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) fail("cannot open", path, errno);
        int locked = 0;
        while ((locked = ::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        held_ = locked == 0;
        if (!held_ && wait) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            fail("cannot lock", path, error);
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return held_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
    bool held_ = false;
};

std::string sale_name(std::int64_t number) {
    return std::to_string(number) + ".sale";
}

std::optional<std::int64_t> sale_number(std::string_view name) {
    constexpr std::string_view tail = ".sale";
    if (name.size() <= tail.size() || !name.ends_with(tail)) return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - tail.size());
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n <= 0 ||
        std::to_string(n) != digits)
        return std::nullopt;
    return n;
}

// Fields as "{length}:{bytes}\n", so that any byte of a text stays as it was.
void put_field(std::string& out, std::string_view key, std::string_view value) {
    out.append(key).append(" ").append(std::to_string(value.size())).append(":");
    out.append(value).append("\n");
}

struct Reader {
    std::string_view rest;
    std::optional<std::string> field(std::string_view key) {
        if (!rest.starts_with(key) || rest.size() <= key.size() || rest[key.size()] != ' ')
            return std::nullopt;
        rest.remove_prefix(key.size() + 1);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + colon, length);
        if (error != std::errc() || end != rest.data() + colon) return std::nullopt;
        rest.remove_prefix(colon + 1);
        if (rest.size() < length + 1 || rest[length] != '\n') return std::nullopt;
        std::string value(rest.substr(0, length));
        rest.remove_prefix(length + 1);
        return value;
    }
};

constexpr std::string_view kSaleHeading = "ims offline sale 1\n";
constexpr std::string_view kSaleEnd = "end\n";

}  // namespace

bool server_away(const std::exception& failure) {
    if (dynamic_cast<const CommitUnknown*>(&failure) != nullptr) return false;
    if (dynamic_cast<const OpenError*>(&failure) != nullptr) return true;
    const auto* server = dynamic_cast<const ServerError*>(&failure);
    if (server == nullptr) return false;
    // libpq's own failures carry no code: the link broke, or nothing answered in time. A code
    // of class 08 (connection) or 57P (the server shutting down) is the server going away.
    const std::string& code = server->sqlstate;
    return code.empty() || code.starts_with("08") || code.starts_with("57P");
}

// ---- the queue folder --------------------------------------------------------------------

namespace {

// The queue folder's own identity: a copy of it (a till folder copied whole to make another
// till) is another folder, whose till must not give the same numbers.
std::string folder_identity(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {};
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

}  // namespace

std::optional<std::int64_t> OfflineQueue::till_number() const {
    const std::optional<std::string> text = read_small(folder_ / "till");
    if (!text) return std::nullopt;
    const std::size_t end = text->find('\n');
    if (end == std::string::npos) return std::nullopt;
    const std::string digits = text->substr(0, end);
    const auto till = read_integer_text(digits);
    if (!till || *till <= 0 || std::to_string(*till) != digits ||
        *till > std::numeric_limits<std::int64_t>::max() / kOfflineNumbersPerTill - 1)
        return std::nullopt;
    const std::string identity = folder_identity(folder_);
    if (identity.empty() || text->substr(end + 1) != "folder " + identity + "\n")
        return std::nullopt;
    return till;
}

void OfflineQueue::keep_till_number(std::int64_t till) const {
    make_folder(folder_);
    replace_file(folder_, "till",
                 std::to_string(till) + "\nfolder " + folder_identity(folder_) + "\n");
}

std::int64_t OfflineQueue::take_number(const std::filesystem::path& bill_folder) const {
    const std::optional<std::int64_t> till = till_number();
    if (!till) throw std::runtime_error("this till has no till number for offline bills yet");
    FileLock lock(folder_ / "lock", true);
    std::int64_t counter = 0;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder_ / "counter", ec))) {
        const auto last = read_number_file(folder_ / "counter");
        // Never guessed: a counter that does not read could give a number twice.
        if (!last) throw std::runtime_error("the offline bill counter does not read");
        counter = *last;
    }
    for (;;) {
        if (++counter >= kOfflineNumbersPerTill)
            throw std::runtime_error("this till has used up its offline bill numbers");
        const std::int64_t number = *till * kOfflineNumbersPerTill + counter;
        if (std::filesystem::exists(
                std::filesystem::symlink_status(folder_ / sale_name(number), ec)) ||
            bill_file_exists(bill_folder, number))
            continue;
        replace_file(folder_, "counter", std::to_string(counter) + "\n");
        return number;
    }
}

void OfflineQueue::queue(const QueuedSale& sale) const {
    make_folder(folder_);
    replace_file(folder_, sale_name(sale.number), queued_sale_text(sale));
}

std::vector<QueuedSale> OfflineQueue::waiting() const {
    std::vector<QueuedSale> sales;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return sales;
    for (const std::string& name : list_folder(folder_)) {
        const auto number = sale_number(name);
        if (!number) continue;
        const std::string text = read_text_file(folder_ / name, kMaxBillBytes * 2);
        std::optional<QueuedSale> sale = read_queued_sale(text);
        if (!sale || sale->number != *number)
            throw std::runtime_error("the waiting sale " + (folder_ / name).string() +
                                     " does not read");
        sales.push_back(std::move(*sale));
    }
    std::sort(sales.begin(), sales.end(),
              [](const QueuedSale& a, const QueuedSale& b) { return a.number < b.number; });
    return sales;
}

std::size_t OfflineQueue::waiting_count() const {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return 0;
    std::size_t n = 0;
    for (const std::string& name : list_folder(folder_))
        if (sale_number(name)) ++n;
    return n;
}

void OfflineQueue::drop(std::int64_t number) const {
    const std::filesystem::path path = folder_ / sale_name(number);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path, errno);
    sync_folder(folder_);
}

OfflineQueue::SendLock::SendLock(SendLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OfflineQueue::SendLock::~SendLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<OfflineQueue::SendLock> OfflineQueue::try_send_lock() const {
    make_folder(folder_);
    FileLock lock(folder_ / "send.lock", false);
    if (!lock.held()) return std::nullopt;
    return SendLock(lock.release());
}

std::string queued_sale_text(const QueuedSale& sale) {
    std::string out(kSaleHeading);
    put_field(out, "number", std::to_string(sale.number));
    put_field(out, "lines", std::to_string(sale.lines.size()));
    for (const QueuedLine& line : sale.lines) {
        put_field(out, "pid", line.pid);
        put_field(out, "name", line.name);
        put_field(out, "qty", line.qty);
    }
    put_field(out, "text", sale.text);
    out.append(kSaleEnd);
    return out;
}

std::optional<QueuedSale> read_queued_sale(std::string_view text) {
    if (!text.starts_with(kSaleHeading)) return std::nullopt;
    Reader r{text.substr(kSaleHeading.size())};
    QueuedSale sale;
    const auto number = r.field("number");
    const auto count = r.field("lines");
    if (!number || !count) return std::nullopt;
    const auto n = read_integer_text(*number);
    const auto lines = read_integer_text(*count);
    if (!n || !lines || *lines < 0 || *lines > 100000) return std::nullopt;
    sale.number = *n;
    for (std::int64_t i = 0; i < *lines; ++i) {
        auto pid = r.field("pid");
        auto name = r.field("name");
        auto qty = r.field("qty");
        if (!pid || !name || !qty) return std::nullopt;
        sale.lines.push_back({std::move(*pid), std::move(*name), std::move(*qty)});
    }
    auto bill = r.field("text");
    if (!bill || r.rest != kSaleEnd) return std::nullopt;
    sale.text = std::move(*bill);
    return sale;
}

// ---- on the server -----------------------------------------------------------------------

namespace {

const std::string kTill = quoted(kOfflineTillTable.name);
const std::string kOversold = quoted(kOversoldLineTable.name);
const std::string kBillRecord = quoted(kBillRecordTable.name);

// Made as the setup tool makes it (the catalogue, data/tables.h), where a server shop made
// before it came lacks it. Two tills making it at the same moment: one of them is told it
// exists (or meets the other's half-made type); the look after finds it made.
void create_where_missing(Connection& db, const TableDef& table) {
    for (int attempt = 0;; ++attempt) {
        if (holds_table(db, table)) return;
        try {
            db.run(db.engine().create_table(table));
            return;
        } catch (const ServerError& e) {
            if (attempt > 0 || (e.sqlstate != "23505" && e.sqlstate != "42P07")) throw;
        }
    }
}

}  // namespace

void ensure_offline_tables(Connection& db) {
    create_where_missing(db, kOfflineTillTable);
    create_where_missing(db, kOversoldLineTable);
}

std::int64_t new_till_number(Connection& db) {
    ensure_offline_tables(db);
    // A committed row: a sequence's number alone may be given again after a server crash, and
    // then the row of the till that has it refuses it (the next number is taken).
    std::optional<std::string> number;
    for (int attempt = 0;; ++attempt) {
        try {
            WriteTransaction transaction(db);
            number =
                db.query_value("INSERT INTO " + kTill +
                               R"( ("given") VALUES (CAST(now() AS text)) RETURNING "number")");
            transaction.commit();
            break;
        } catch (const ServerError& e) {
            if (attempt >= 2 || e.sqlstate != "23505") throw;
        }
    }
    const auto till = number ? read_integer_text(*number) : std::nullopt;
    if (!till || *till <= 0 ||
        *till > std::numeric_limits<std::int64_t>::max() / kOfflineNumbersPerTill - 1)
        throw std::runtime_error("the server gave no usable till number");
    return *till;
}

bool record_offline_bill(Connection& db, std::int64_t number, const std::string& text) {
    // The record holds the bill file's bytes, its final line break included.
    return record_bill(db, std::to_string(number), text + "\n");
}

std::optional<std::string> recorded_bill_text(Connection& db, std::int64_t number) {
    return db.query_value(
        "SELECT " + quoted("text") + " FROM " + kBillRecord + R"( WHERE "number" = ?)",
        {std::to_string(number)});
}

namespace {

std::string left_after(const mpz_class& stored, const mpz_class& qty) {
    const mpz_class left = stored - qty;
    return left.get_str();
}

}  // namespace

Sent send_queued_sale(Connection& db, const QueuedSale& sale,
                      const std::function<void(SendStep)>& step) {
    std::optional<WriteTransaction> transaction(std::in_place, db);
    if (!record_offline_bill(db, sale.number, sale.text)) {
        transaction.reset();  // rolled back: nothing was written
        const std::optional<std::string> recorded = recorded_bill_text(db, sale.number);
        return recorded && *recorded == sale.text + "\n" ? Sent::already : Sent::clash;
    }
    // Each product's row is locked as its stock is read, in the order of their keys, as a sale
    // online locks them: two tills sending at once wait for each other, never each for the
    // other.
    std::vector<std::pair<std::int64_t, const QueuedLine*>> keyed;
    std::vector<const QueuedLine*> keyless;  // no product can have it: listed as gone
    for (const QueuedLine& line : sale.lines) {
        if (const auto key = integer_key_number(line.pid))
            keyed.emplace_back(*key, &line);
        else
            keyless.push_back(&line);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    bool oversold_table = false;
    const auto list = [&](const QueuedLine& line, const std::string& stock) {
        if (!oversold_table) {
            // Made in a transaction of its own before this one, by whichever till got here
            // first; here it is only looked for.
            oversold_table = holds_table(db, kOversoldLineTable);
            if (!oversold_table) throw std::runtime_error("the server has no table oversold_line");
        }
        db.run("INSERT INTO " + kOversold +
                   R"( ("number", "pid", "name", "stock", "shown") VALUES (?, ?, ?, ?, 'no'))",
               {std::to_string(sale.number), line.pid, line.name, stock});
    };
    for (const QueuedLine* line : keyless) list(*line, "");
    for (const auto& [key, line] : keyed) {
        const TextRows found =
            db.query(R"(SELECT "qty", "name" FROM "product" WHERE "pid" = ? FOR UPDATE)", {key});
        if (found.empty()) {
            list(*line, "");  // the product is gone: the sale is recorded all the same
            continue;
        }
        const std::string stored(found.cell(0, 0));
        const std::string name(found.cell(0, 1));
        const auto stored_n = read_big_integer_text(stored);
        const auto qty_n = read_big_integer_text(line->qty);
        if (!stored_n || !qty_n) {
            // A stock that does not read as a whole number is left as it is, for the
            // administrator to set.
            list({line->pid, name, line->qty}, stored);
            continue;
        }
        const mpz_class left_n = *stored_n - *qty_n;
        const std::string left = left_after(*stored_n, *qty_n);
        Param value = left;
        if (const auto fits = read_integer_text(left)) value = *fits;
        db.run(R"(UPDATE "product" SET "qty" = ?, "status" = ? WHERE "pid" = ?)",
               {value, std::string(left_n <= 0 ? "Inactive" : "Active"), key});
        if (left_n < 0) list({line->pid, name, line->qty}, left);
    }
    if (step) step(SendStep::before_commit);
    transaction->commit();
    if (step) step(SendStep::committed);
    return Sent::sent;
}

std::vector<OversoldLine> unshown_oversold_lines(Connection& db) {
    std::vector<OversoldLine> lines;
    if (!holds_table(db, kOversoldLineTable)) return lines;
    const TextRows rows = db.query(R"(SELECT "number", "pid", "name", "stock", "row_order" FROM )" +
                                   kOversold + R"( WHERE "shown" = 'no' ORDER BY "row_order")");
    for (std::size_t i = 0; i < rows.size(); ++i)
        lines.push_back({std::string(rows.cell(i, 0)), std::string(rows.cell(i, 1)),
                         std::string(rows.cell(i, 2)), std::string(rows.cell(i, 3)),
                         read_integer_text(rows.cell(i, 4)).value_or(0)});
    return lines;
}

void mark_oversold_lines_shown(Connection& db, std::int64_t last) {
    db.run(
        "UPDATE " + kOversold + R"( SET "shown" = 'yes' WHERE "shown" = 'no' AND "row_order" <= ?)",
        {last});
}

}  // namespace ims
