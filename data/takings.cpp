#include "data/takings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "data/bills.h"
#include "data/numbers.h"

namespace ims {

// ---- the takings of a period -------------------------------------------------------------

std::optional<BillDate> Takings::first_day() const {
    if (period.from) return period.from;
    if (!days.empty()) return days.front().date;
    return std::nullopt;
}

std::optional<BillDate> Takings::last_day() const {
    if (period.to) return period.to;
    if (!days.empty()) return days.back().date;
    return std::nullopt;
}

namespace {

struct Sold {
    mpz_class units;
    Decimal amount;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using SoldMap = std::unordered_map<std::string, Sold, TextHash, std::equal_to<>>;

struct Day {
    std::size_t bills = 0;
    std::size_t disagreeing = 0;
    Decimal takings;
    SoldMap products;
};

void add_units(mpz_class& units, std::string_view quantity) {
    static_assert(sizeof(long) == sizeof(std::int64_t));
    if (const auto small = read_integer_text(quantity)) {
        units += static_cast<long>(*small);
        return;
    }
    if (const auto big = read_big_integer_text(quantity)) units += *big;
}

std::vector<ProductSold> largest_first(const SoldMap& sold) {
    std::vector<ProductSold> out;
    out.reserve(sold.size());
    for (const auto& [name, s] : sold) out.push_back({name, s.units, s.amount});
    std::sort(out.begin(), out.end(), [](const ProductSold& a, const ProductSold& b) {
        const int c = a.amount.compare(b.amount);
        return c != 0 ? c > 0 : a.product < b.product;
    });
    return out;
}

void merge_sold(SoldMap& into, const SoldMap& from) {
    for (const auto& [name, sold] : from) {
        auto it = into.find(name);
        if (it == into.end()) it = into.emplace(name, Sold{}).first;
        it->second.units += sold.units;
        it->second.amount.add(sold.amount);
    }
}

}  // namespace

struct TakingsCounter::State {
    Period period;
    // By day_number(): a number sorts as its day does.
    std::unordered_map<std::int64_t, Day> days;
    std::vector<LeftOutBill> left_out;
    std::vector<DisagreeingBill> disagreeing;
    Bill bill;
};

TakingsCounter::TakingsCounter(Period period) : state_(new State) {
    state_->period = period;
}

TakingsCounter::~TakingsCounter() {
    delete state_;
}

bool TakingsCounter::add(std::string_view file_name, std::string_view text) {
    Bill& bill = state_->bill;
    std::string reason = read_bill(file_name, text, bill);
    if (!reason.empty()) {
        // A bill whose date reads and lies outside the period is no business of this report.
        if (bill.date && !state_->period.contains(*bill.date)) return false;
        state_->left_out.push_back({std::string(file_name), bill.date, std::move(reason)});
        return true;
    }
    if (!state_->period.contains(*bill.date)) return false;
    Day& day = state_->days[day_number(*bill.date)];
    ++day.bills;
    day.takings.add(bill.amount);
    for (const BillLine& line : bill.lines) {
        auto it = day.products.find(line.product);
        if (it == day.products.end()) it = day.products.emplace(line.product, Sold{}).first;
        add_units(it->second.units, line.quantity);
        it->second.amount.add(line.amount);
    }
    if (!bill.lines_agree) {
        ++day.disagreeing;
        Decimal lines;
        for (const BillLine& line : bill.lines) lines.add(line.amount);
        state_->disagreeing.push_back(
            {std::string(file_name), *bill.date, std::string(bill.amount_text), lines});
    }
    return true;
}

void TakingsCounter::add_unreadable(std::string_view file_name, std::string reason) {
    state_->left_out.push_back({std::string(file_name), std::nullopt, std::move(reason)});
}

void TakingsCounter::merge(TakingsCounter& other) {
    for (auto& [key, from] : other.state_->days) {
        Day& day = state_->days[key];
        day.bills += from.bills;
        day.disagreeing += from.disagreeing;
        day.takings.add(from.takings);
        merge_sold(day.products, from.products);
    }
    for (LeftOutBill& b : other.state_->left_out) state_->left_out.push_back(std::move(b));
    for (DisagreeingBill& b : other.state_->disagreeing)
        state_->disagreeing.push_back(std::move(b));
    const Period period = other.state_->period;
    delete other.state_;
    other.state_ = new State;
    other.state_->period = period;
}

Takings TakingsCounter::finish() {
    Takings out;
    out.period = state_->period;
    SoldMap period_products;
    std::vector<std::int64_t> keys;
    keys.reserve(state_->days.size());
    for (const auto& entry : state_->days) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (const std::int64_t key : keys) {
        const Day& day = state_->days[key];
        DayTakings d;
        d.date = date_of_day(key);
        d.bills = day.bills;
        d.disagreeing = day.disagreeing;
        d.takings = day.takings;
        d.products = largest_first(day.products);
        out.bills += day.bills;
        out.takings.add(day.takings);
        merge_sold(period_products, day.products);
        out.days.push_back(std::move(d));
    }
    out.products = largest_first(period_products);
    out.left_out = std::move(state_->left_out);
    std::sort(out.left_out.begin(), out.left_out.end(),
              [](const LeftOutBill& a, const LeftOutBill& b) { return a.file < b.file; });
    out.disagreeing = std::move(state_->disagreeing);
    std::sort(out.disagreeing.begin(), out.disagreeing.end(),
              [](const DisagreeingBill& a, const DisagreeingBill& b) {
                  return a.date != b.date ? a.date < b.date : a.file < b.file;
              });
    const Period period = state_->period;
    delete state_;
    state_ = new State;
    state_->period = period;
    return out;
}

// ---- reading the folder ------------------------------------------------------------------

namespace {

// Bills are a few kilobytes; a file far beyond any cart is not read into memory.
constexpr std::size_t kLargestBill = 64u << 20;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads one entry of the folder into `buffer`, whose size only grows, and sets `size`; the
// reason when it cannot.
std::string read_entry(int folder, const std::string& name, std::string& buffer,
                       std::size_t& size) {
    // Without O_NONBLOCK a pipe put in place of a bill would hang the reader at the opening.
    // A link is never followed, as the bill viewer follows none: a bill is a file of bill/.
    Fd file{::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0 && errno == ELOOP) return "is a symbolic link (not followed)";
    if (file.fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "is not a plain file";
    if (static_cast<std::size_t>(info.st_size) > kLargestBill) return "is larger than 64 MiB";
    // One byte more than the file holds, so that the end is seen in the same read.
    const std::size_t want = static_cast<std::size_t>(info.st_size) + 1;
    if (buffer.size() < want) buffer.resize(std::max(want, buffer.size() * 2));
    size = 0;
    for (;;) {
        if (size == buffer.size()) {
            if (size > kLargestBill) return "is larger than 64 MiB";
            buffer.resize(size * 2);  // it grew since fstat
        }
        const ssize_t n = ::read(file.fd, buffer.data() + size, buffer.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string("cannot be read: ") + std::strerror(errno);
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads and counts every k-th of the names, from the first'th on; where `outside` is given,
// marks in it the names whose bill lies outside the period.
void count_bills(int folder, const std::vector<const std::string*>& names, std::size_t first,
                 std::size_t k, TakingsCounter& counter, std::vector<char>* outside) {
    std::string buffer(1 << 14, '\0');
    for (std::size_t i = first; i < names.size(); i += k) {
        std::size_t size = 0;
        std::string failure = read_entry(folder, *names[i], buffer, size);
        if (!failure.empty()) {
            counter.add_unreadable(*names[i], std::move(failure));
            continue;
        }
        const bool counts = counter.add(*names[i], std::string_view(buffer.data(), size));
        if (outside != nullptr) (*outside)[i] = counts ? 0 : 1;
    }
}

int open_folder(const std::filesystem::path& bill_folder) {
    const int fd = ::open(bill_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + bill_folder.string() + ": " +
                                 std::strerror(errno));
    return fd;
}

// Reads the named files of the folder and adds up those of the period, several at once.
Takings count_files(int folder, const std::vector<const std::string*>& names, const Period& period,
                    std::vector<char>* outside) {
    // Opening and reading the files is most of the work, and the kernel does it for several
    // threads at once; each thread counts its share apart, and the shares are added up after.
    // Each thread marks its own names in `outside`, bytes apart from the other threads'.
    const std::size_t workers = takings_threads(names.size());
    std::vector<std::unique_ptr<TakingsCounter>> counters;
    for (std::size_t i = 0; i < workers; ++i)
        counters.push_back(std::make_unique<TakingsCounter>(period));
    std::vector<std::exception_ptr> failures(workers);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i)
        threads.emplace_back([&, i] {
            try {
                count_bills(folder, names, i, workers, *counters[i], outside);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    try {
        count_bills(folder, names, 0, workers, *counters[0], outside);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    for (std::size_t i = 1; i < workers; ++i) counters[0]->merge(*counters[i]);
    return counters[0]->finish();
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Listed {
    std::string name;
    std::uint64_t inode;
    std::int64_t changed = 0;  // the inode's change time in nanoseconds; 0 when unknown
};

// An inode freed by a removal is soon given to the next file made (a bill saved under a name a
// removed bill had, even a folder): the inode's change time, new for every file made, linked
// or renamed, tells the two apart.
void stamp_changes(int folder, std::vector<Listed>& listed) {
    for (Listed& l : listed) {
        struct stat info {};
        if (::fstatat(folder, l.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            info.st_ino == l.inode)
            l.changed = std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
    }
}

// The bill entries of the folder with the inode each name leads to, as list_folder() lists.
std::vector<Listed> list_bills_with_inodes(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        throw std::runtime_error("cannot read " + folder.string() + ": " + std::strerror(errno));
    std::vector<Listed> out;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw std::runtime_error("cannot read " + folder.string() + ": " +
                                         std::strerror(errno));
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!is_bill_entry(name)) continue;
        out.push_back({name, static_cast<std::uint64_t>(entry->d_ino), 0});
    }
    return out;
}

}  // namespace

std::size_t takings_threads(std::size_t bills) {
    return std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1,
                                   bills / 2000 + 1);
}

Takings read_takings(const std::filesystem::path& bill_folder, const Period& period) {
    const std::vector<std::string> entries = list_folder(bill_folder);
    std::vector<const std::string*> names;
    names.reserve(entries.size());
    for (const std::string& name : entries)
        if (is_bill_entry(name)) names.push_back(&name);
    Fd folder{open_folder(bill_folder)};
    return count_files(folder.fd, names, period, nullptr);
}

Takings TakingsMemo::read(const std::filesystem::path& bill_folder, const Period& period) {
    if (bill_folder != folder_ || period != period_) {
        other_days_.clear();
        folder_ = bill_folder;
        period_ = period;
    }
    std::vector<Listed> listed = list_bills_with_inodes(bill_folder);
    Fd folder{open_folder(bill_folder)};
    stamp_changes(folder.fd, listed);
    std::sort(listed.begin(), listed.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });

    // Both by name: one walk finds the names still on the very file they were on.
    std::vector<char> known(listed.size(), 0);
    std::vector<const std::string*> names;
    std::vector<std::size_t> read_at;  // the index in `listed` of each of `names`
    auto old = other_days_.begin();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        while (old != other_days_.end() && old->name < listed[i].name) ++old;
        // An inode of 0 is a file system that does not give them, a change time of 0 a file
        // that could not be looked at: nothing is known of either.
        if (old != other_days_.end() && old->name == listed[i].name &&
            old->inode == listed[i].inode && listed[i].inode != 0 &&
            old->changed == listed[i].changed && listed[i].changed != 0) {
            known[i] = 1;
        } else {
            names.push_back(&listed[i].name);
            read_at.push_back(i);
        }
    }
    std::vector<char> outside(names.size(), 0);
    Takings takings = count_files(folder.fd, names, period, &outside);
    last_opened_ = names.size();

    for (std::size_t j = 0; j < names.size(); ++j)
        if (outside[j] != 0 && listed[read_at[j]].inode != 0 && listed[read_at[j]].changed != 0)
            known[read_at[j]] = 1;
    std::vector<Known> kept;
    kept.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (known[i] != 0)
            kept.push_back({std::move(listed[i].name), listed[i].inode, listed[i].changed});
    other_days_ = std::move(kept);
    return takings;
}

// ---- the report --------------------------------------------------------------------------

namespace {

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string padded_left(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The products as a table: units and amounts right-aligned, the name last, since its width
// on the terminal is not ours to know.
void append_products(std::string& out, const std::vector<ProductSold>& products) {
    if (products.empty()) {
        out += "  (no item lines)\n";
        return;
    }
    std::vector<std::pair<std::string, std::string>> cells;
    std::size_t units_width = 5, amount_width = 6;
    for (const ProductSold& p : products) {
        cells.emplace_back(p.units.get_str(), "Rm." + p.amount.rounded_text());
        units_width = std::max(units_width, cells.back().first.size());
        amount_width = std::max(amount_width, cells.back().second.size());
    }
    out += "  " + padded_left("units", units_width) + "  " + padded_left("amount", amount_width) +
           "  product\n";
    for (std::size_t i = 0; i < products.size(); ++i)
        out += "  " + padded_left(cells[i].first, units_width) + "  " +
               padded_left(cells[i].second, amount_width) + "  " +
               terminal_text(products[i].product) + "\n";
}

}  // namespace

std::string period_text(const Takings& t) {
    const auto first = t.first_day(), last = t.last_day();
    if (!first && !last) return "every bill";
    if (!first) return "to " + bill_date_text(*last);
    if (!last) return "from " + bill_date_text(*first);
    if (*first == *last) return bill_date_text(*first);
    return bill_date_text(*first) + " to " + bill_date_text(*last);
}

std::string takings_report(const Takings& t, std::string_view where) {
    std::string out =
        "Takings, " + period_text(t) + ", from the bills in " + terminal_text(where) + "\n\n";
    if (t.days.empty()) out += "No bills in this period.\n\n";
    for (const DayTakings& day : t.days) {
        out += bill_date_text(day.date) + " " + weekday_name(day.date) + ": " +
               count_of(day.bills, "bill", "bills") + ", takings Rm." + day.takings.rounded_text();
        if (day.disagreeing > 0)
            out += " (" + count_of(day.disagreeing, "bill", "bills") +
                   " counted by the bill amount, see below)";
        out += "\n";
        append_products(out, day.products);
        out += "\n";
    }
    out += "Period " + period_text(t) + ": " + count_of(t.days.size(), "day", "days") +
           " with bills, " + count_of(t.bills, "bill", "bills") + ", takings Rm." +
           t.takings.rounded_text() + "\n";
    if (!t.days.empty()) append_products(out, t.products);
    out += "\n";

    if (t.left_out.empty()) {
        out += "Left out of the totals: none\n";
    } else {
        out += "Left out of the totals: " +
               count_of(t.left_out.size(), "bill that does not", "bills that do not") +
               " follow the bill layout\n";
        for (const LeftOutBill& b : t.left_out)
            out += "  " + terminal_text(b.file) + " (" +
                   (b.date ? bill_date_text(*b.date) : std::string("date unknown")) +
                   "): " + terminal_text(b.reason) + "\n";
    }
    if (!t.disagreeing.empty()) {
        out += "Counted by their bill amount: " +
               count_of(t.disagreeing.size(), "bill whose", "bills whose") +
               " item lines add up to another amount\n";
        for (const DisagreeingBill& b : t.disagreeing)
            out += "  " + terminal_text(b.file) + " (" + bill_date_text(b.date) +
                   "): bill amount Rm." + terminal_text(b.bill_amount) + ", item lines Rm." +
                   b.lines.exact_text() + "\n";
    }
    return out;
}

namespace {

std::string csv_field(std::string_view text) {
    std::string field(text);
    // A spreadsheet runs a cell that starts so as a formula.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(0, "'");
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string iso_date(BillDate d) {
    const std::string text = bill_date_text(d);  // DD/MM/YYYY
    return text.substr(6) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

}  // namespace

std::string takings_csv(const Takings& t) {
    std::string out = "date,bills,takings,product,units,amount\n";
    for (const DayTakings& day : t.days) {
        const std::string head = iso_date(day.date) + "," + std::to_string(day.bills) + "," +
                                 day.takings.exact_text() + ",";
        if (day.products.empty()) out += head + ",,\n";
        for (const ProductSold& p : day.products)
            out += head + csv_field(p.product) + "," + p.units.get_str() + "," +
                   p.amount.exact_text() + "\n";
    }
    return out;
}

std::string report_folder_name(const std::filesystem::path& bill_folder) {
    std::error_code ec;
    const std::filesystem::path shown =
        std::filesystem::absolute(bill_folder, ec).lexically_normal();
    return (ec ? bill_folder : shown).string();
}

std::optional<std::string> write_takings_csv(const Takings& t, const std::filesystem::path& file) {
    const std::string csv = takings_csv(t);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return std::strerror(errno);
    const bool written = std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written) return std::strerror(written ? errno : error);
    return std::nullopt;
}

}  // namespace ims
