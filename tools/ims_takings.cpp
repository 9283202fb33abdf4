// ims-takings: what the shop took, day by day, read from its bill files. It only reads.
//
//   ims-takings [--shop DIR] [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--csv FILE] [--chart FILE.png]
//
// Reads every bill file of DIR/bill (the working directory by default) and prints, per day in
// date order, the number of bills, the takings and the products sold, then the period's totals,
// the bills left out (not following the bill layout) and the bills counted by their bill amount
// although their lines add up to another. --csv writes one row per day and product with every
// digit; --chart draws the takings per day as a bar chart (PNG).
//
// Exit status: 0 the report is complete; 1 it was made but leaves bills out (they are listed);
// 2 a wrong command line, or the folder or an output file could not be read or written.

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "data/shop.h"
#include "data/takings.h"
#include "tools/takings_chart.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: ims-takings [--shop DIR] [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--csv FILE] "
    "[--chart FILE.png]\n";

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
    if (o.csv && o.chart && fs::absolute(*o.csv) == fs::absolute(*o.chart))
        throw UsageError{"--csv and --chart name the same file"};
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kComplete;
        }
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "ims-takings: %s\n%s", e.message.c_str(), kUsage);
        return kTrouble;
    }

    // The takings need none of the shop's settings, so ims.ini is not read: a pipe put in its
    // place would hold the tool before the first bill.
    const fs::path folder = ims::Shop(options.shop, ims::ShopSettings{}).bill_folder();
    ims::Takings takings;
    try {
        takings = ims::read_takings(folder, options.period);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims-takings: %s\n", ims::terminal_text(e.what()).c_str());
        return kTrouble;
    }

    const std::string report = ims::takings_report(takings, ims::report_folder_name(folder));
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);

    int status = takings.left_out.empty() ? kComplete : kBillsLeftOut;
    if (options.csv)
        if (const auto failure = ims::write_takings_csv(takings, *options.csv)) {
            std::fprintf(stderr, "ims-takings: cannot write %s: %s\n",
                         ims::terminal_text(options.csv->string()).c_str(), failure->c_str());
            status = kTrouble;
        }
    if (options.chart && !ims::write_takings_chart(takings, *options.chart)) {
        std::fprintf(stderr, "ims-takings: cannot write %s\n",
                     ims::terminal_text(options.chart->string()).c_str());
        status = kTrouble;
    }
    return status;
}
