// ims-takings: what the shop took, day by day, read from its bill files. It only reads.
//
//   ims-takings [--shop [DIR]] [--from DD/MM/YYYY] [--to DD/MM/YYYY]
//               [--csv FILE] [--chart FILE.png]
//   ims-takings --help, --version
//
// Reads every bill file of DIR/bill (the working directory by default; --shop without DIR is
// the default shop folder, the one `ims --shop` works in) and prints, per day in
// date order, the number of bills, the takings and the products sold, then the period's totals,
// the bills left out (not following the bill layout) and the bills counted by their bill amount
// although their lines add up to another. --csv writes one row per day and product with every
// digit; --chart draws the takings per day as a bar chart (PNG). The two must be different
// files, however they are named; that is checked before anything is written.
//
// Exit status: 0 the report is complete; 1 it was made but leaves bills out (they are listed);
// 2 a wrong command line, or the folder, the report or an output file could not be read or
// written.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QString>

#include "data/bill_mirror.h"
#include "data/shop.h"
#include "data/takings.h"
#include "kit/takings_chart.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: ims-takings [--shop [DIR]] [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--csv FILE] "
    "[--chart FILE.png]\n";

std::string help_text() {
    return std::string(kUsage) +
           "\n"
           "Prints the takings day by day from the bill files in DIR/bill, or in bill/ of the\n"
           "working directory without --shop. No bill is changed; on a shop on a database\n"
           "server the bills of the server's record that the folder lacks are written first.\n"
           "\n"
           "  --shop [DIR]      the shop folder DIR; without DIR the default shop folder,\n"
           "                    " +
           ims::terminal_text(ims::default_shop_folder().string()) +
           "\n"
           "                    ($XDG_DATA_HOME/ims/shop), the one `ims --shop` works in\n"
           "  --from DD/MM/YYYY the first day counted (by default the first bill's)\n"
           "  --to DD/MM/YYYY   the last day counted (by default the last bill's)\n"
           "  --csv FILE        also writes one row per day and product, with every digit\n"
           "  --chart FILE.png  also draws the takings per day as a bar chart\n"
           "  --version         prints the version\n"
           "\n"
           "Exit status: 0 the report is complete; 1 it leaves bills out (they are listed);\n"
           "2 a wrong command line, or something could not be read or written.\n"
           "See ims-takings(1).\n";
}

constexpr int kComplete = 0;
constexpr int kBillsLeftOut = 1;
constexpr int kTrouble = 2;

struct Options {
    fs::path shop = ".";
    ims::Period period;
    std::optional<fs::path> csv;
    std::optional<fs::path> chart;
};

struct UsageError {
    std::string message;
};

// Where writing to `file` ends up: the absolute path with every symbolic link on the way
// followed, a link that points nowhere yet included (writing through it makes its target).
fs::path written_to(const fs::path& file) {
    std::error_code error;
    fs::path p = fs::weakly_canonical(fs::absolute(file, error), error);
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(p, error)); ++links) {
        const fs::path target = fs::read_symlink(p, error);
        if (error) break;
        p = fs::weakly_canonical(p.parent_path() / target, error);
    }
    return p.lexically_normal();
}

// Whether writing the two files would write one: the same path once the links are followed,
// or two names (hard links) of one file that is already there.
bool same_file(const fs::path& a, const fs::path& b) {
    const fs::path where_a = written_to(a), where_b = written_to(b);
    if (where_a == where_b) return true;
    std::error_code error;
    return fs::equivalent(where_a, where_b, error) && !error;
}

Options parse(int argc, char** argv) {
    Options o;
    bool shop_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> value;
        if (arg.starts_with("--"))
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.erase(eq);
            }
        const auto take_value = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        const auto take_date = [&](std::optional<ims::BillDate>& date) {
            if (date) throw UsageError{arg + " is given twice"};
            const std::string text = take_value();
            date = ims::read_bill_date(text);
            if (!date)
                throw UsageError{arg + ": \"" + ims::terminal_text(text) +
                                 "\" is not a date (DD/MM/YYYY)"};
        };
        const auto take_path = [&](std::optional<fs::path>& path) {
            if (path) throw UsageError{arg + " is given twice"};
            const std::string text = take_value();
            if (text.empty()) throw UsageError{arg + " needs a file name"};
            path = text;
        };
        if (arg == "--shop") {
            if (shop_given) throw UsageError{"--shop is given twice"};
            shop_given = true;
            // Bare, as the desktop entry gives it to ims: the default shop folder. A folder
            // whose name starts with "-" is given as --shop=-name or ./-name.
            if (!value && (i + 1 >= argc || argv[i + 1][0] == '-')) {
                o.shop = ims::default_shop_folder();
                continue;
            }
            const std::string text = take_value();
            if (text.empty()) throw UsageError{"--shop needs a folder"};
            o.shop = text;
        } else if (arg == "--from") {
            take_date(o.period.from);
        } else if (arg == "--to") {
            take_date(o.period.to);
        } else if (arg == "--csv") {
            take_path(o.csv);
        } else if (arg == "--chart") {
            take_path(o.chart);
        } else if (arg.starts_with("-")) {
            throw UsageError{"unknown option " + ims::terminal_text(arg)};
        } else {
            throw UsageError{"unexpected argument " + ims::terminal_text(arg) +
                             " (the shop folder is given with --shop)"};
        }
    }
    if (o.period.from && o.period.to && *o.period.to < *o.period.from)
        throw UsageError{"--from " + ims::bill_date_text(*o.period.from) + " is after --to " +
                         ims::bill_date_text(*o.period.to)};
    if (o.csv && o.chart && same_file(*o.csv, *o.chart))
        throw UsageError{"--csv and --chart name the same file"};
    return o;
}

// Writes all of the text to standard output. False, with one line on standard error naming
// `what`, when it cannot be written: a full disk, or a pipe whose reader has gone.
bool put_out(const std::string& text, const char* what) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return true;
    const int error = errno;
    std::fprintf(stderr, "ims-takings: cannot write %s: %s\n", what,
                 error ? std::strerror(error) : "write error");
    return false;
}

// Draws the chart (the takings window's, kit/takings_chart.h) as a PNG of 1000 x 500 pixels.
// False when the file cannot be written.
bool write_chart(const ims::Takings& takings, const fs::path& path) {
    // No window is ever shown; the offscreen platform draws without a display. Qt sees no
    // argument of ours.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes (no runtime folder, say) are no concern of the report's reader.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "ims-takings: %s\n", qPrintable(text));
    });
    int qt_argc = 1;
    char name[] = "ims-takings";
    char* qt_argv[] = {name, nullptr};
    QGuiApplication app(qt_argc, qt_argv);
    return ims::kit::takings_chart(takings, QSize(1000, 500))
        .save(QString::fromStdString(path.string()), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe fails the write, which is then told, instead of ending the tool silently.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return put_out(help_text(), "the help") ? kComplete : kTrouble;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0)
            return put_out("ims-takings " IMS_VERSION "\n", "the version") ? kComplete : kTrouble;
    }
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ims-takings: %s\n%s", e.message.c_str(), kUsage);
        return kTrouble;
    }

    // Of ims.ini only where the database is: a server shop's folder is first filled with the
    // bills its other tills sold. Its reading never blocks (a pipe in its place reads as none).
    const ims::Shop shop(options.shop);
    ims::mirror_shop_bills(shop, "ims-takings");
    const fs::path folder = shop.bill_folder();
    ims::Takings takings;
    try {
        takings = ims::read_takings(folder, options.period);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims-takings: %s\n", ims::terminal_text(e.what()).c_str());
        return kTrouble;
    }

    int status = takings.left_out.empty() ? kComplete : kBillsLeftOut;
    // The files asked for are still written when the report is not: a pipe may close early.
    if (!put_out(ims::takings_report(takings, ims::report_folder_name(folder)), "the report"))
        status = kTrouble;
    if (options.csv)
        if (const auto failure = ims::write_takings_csv(takings, *options.csv)) {
            std::fprintf(stderr, "ims-takings: cannot write %s: %s\n",
                         ims::terminal_text(options.csv->string()).c_str(), failure->c_str());
            status = kTrouble;
        }
    if (options.chart && !write_chart(takings, *options.chart)) {
        std::fprintf(stderr, "ims-takings: cannot write %s\n",
                     ims::terminal_text(options.chart->string()).c_str());
        status = kTrouble;
    }
    return status;
}
