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

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/bills.h"
#include "data/takings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: ims-takings [--shop DIR] [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--csv FILE] "
    "[--chart FILE.png]\n";

constexpr int kComplete = 0;
constexpr int kBillsLeftOut = 1;
constexpr int kTrouble = 2;

// The bars' colour; nothing else in the chart is drawn in it.
const QColor kBar(0x2e, 0x7d, 0x32);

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

// ---- the chart ---------------------------------------------------------------------------

// A step of 1, 2 or 5 times a power of ten that divides the span into about five parts.
double nice_step(double span) {
    const double rough = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= rough) return m * power;
    return 10 * power;
}

// Rm.1,500 or Rm.0.25; past a billion in exponent form, as such labels stay short.
QString amount_label(double value, double step) {
    if (std::fabs(value) >= 1e9) return QStringLiteral("Rm.") + QString::number(value, 'g', 3);
    const QString digits = QString::number(std::fabs(value), 'f', step >= 1 ? 0 : 2);
    QString grouped = digits;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    for (qsizetype i = (point < 0 ? digits.size() : point) - 3; i > 0; i -= 3)
        grouped.insert(i, QLatin1Char(','));
    return (value < 0 ? QStringLiteral("-Rm.") : QStringLiteral("Rm.")) + grouped;
}

// The takings per day as bars, one slot for every day from the first to the last, days
// without bills left empty; amounts on the left, day labels below.
QImage draw_chart(const ims::Takings& t, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);

    QFont title_font(QStringLiteral("DejaVu Sans"));
    title_font.setPixelSize(18);
    title_font.setBold(true);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);

    const auto first = t.first_day(), last = t.last_day();
    const QString span =
        !first
            ? QStringLiteral("no bills")
            : QString::fromStdString(ims::bill_date_text(*first) +
                                     (*first == *last ? "" : " to " + ims::bill_date_text(*last)));
    p.setPen(Qt::black);
    p.setFont(title_font);
    p.drawText(QRect(0, 10, width, 30), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Takings per day, ") + span);

    // The amounts' range always holds zero, where the bars start.
    double low = 0, high = 0;
    for (const ims::DayTakings& d : t.days) {
        low = std::min(low, d.takings.approximate());
        high = std::max(high, d.takings.approximate());
    }
    if (!std::isfinite(low) || !std::isfinite(high)) low = -1e300, high = 1e300;
    if (high - low <= 0) high = 1;
    const double step = nice_step(high - low);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;

    p.setFont(font);
    const QFontMetrics metrics(font);
    int label_width = 0;
    for (double v = low; v <= high + step / 2; v += step)
        label_width = std::max(label_width, metrics.horizontalAdvance(amount_label(v, step)));
    const QRect plot(label_width + 20, 55, width - label_width - 40, height - 55 - 50);
    const auto y_of = [&](double v) {
        return plot.bottom() -
               static_cast<int>(std::lround((v - low) / (high - low) * plot.height()));
    };

    // Grid lines and amounts.
    for (double v = low; v <= high + step / 2; v += step) {
        const int y = y_of(v);
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        p.drawText(QRect(0, y - 10, plot.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   amount_label(v, step));
    }

    if (first) {
        const std::int64_t day0 = ims::day_number(*first);
        const std::int64_t count = ims::day_number(*last) - day0 + 1;
        const double slot = static_cast<double>(plot.width()) / static_cast<double>(count);
        const int bar = std::max(1, static_cast<int>(slot * 0.7));
        const int zero = y_of(0);
        for (const ims::DayTakings& d : t.days) {
            const double x =
                plot.left() + slot * static_cast<double>(ims::day_number(d.date) - day0);
            const int left = static_cast<int>(x + (slot - bar) / 2);
            // Sales stand on the zero line, returns hang below it.
            const int end = y_of(d.takings.approximate());
            if (end < zero)
                p.fillRect(QRect(QPoint(left, end), QPoint(left + bar - 1, zero - 1)), kBar);
            else if (end > zero)
                p.fillRect(QRect(QPoint(left, zero + 1), QPoint(left + bar - 1, end)), kBar);
        }
        // As many day labels as fit side by side, every k-th day.
        const int label = metrics.horizontalAdvance(QStringLiteral("00/00")) + 12;
        const std::int64_t every =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(label / slot)));
        p.setPen(Qt::black);
        for (std::int64_t i = 0; i < count; i += every) {
            const ims::BillDate date = ims::date_of_day(day0 + i);
            const int centre =
                static_cast<int>(plot.left() + slot * (static_cast<double>(i) + 0.5));
            p.drawLine(centre, plot.bottom() + 1, centre, plot.bottom() + 5);
            const std::string text = ims::bill_date_text(date).substr(0, 5);
            p.drawText(QRect(centre - label / 2, plot.bottom() + 7, label, 20),
                       Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(text));
        }
    } else {
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No bills in this period"));
    }

    // The axes over everything.
    p.setPen(Qt::black);
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.left(), y_of(0), plot.right(), y_of(0));
    p.end();
    return image;
}

bool write_chart(const ims::Takings& t, const fs::path& path) {
    // No window is ever shown; the offscreen platform draws without a display. Qt sees no
    // argument of ours.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes (no runtime folder, say) are no concern of the report's reader.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "ims-takings: %s\n", qPrintable(text));
    });
    int argc = 1;
    char name[] = "ims-takings";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    return draw_chart(t, 1000, 500).save(QString::fromStdString(path.string()), "PNG");
}

// The reason when the file cannot be written.
std::optional<std::string> write_csv(const ims::Takings& t, const fs::path& path) {
    const std::string csv = ims::takings_csv(t);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return std::strerror(errno);
    const bool written = std::fwrite(csv.data(), 1, csv.size(), out) == csv.size();
    const int error = errno;
    if (std::fclose(out) != 0 || !written) return std::strerror(written ? errno : error);
    return std::nullopt;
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

    const fs::path folder = options.shop / ims::kBillFolder;
    ims::Takings takings;
    try {
        takings = ims::read_takings(folder, options.period);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims-takings: %s\n", ims::terminal_text(e.what()).c_str());
        return kTrouble;
    }

    std::error_code ec;
    fs::path shown = fs::absolute(folder, ec).lexically_normal();
    if (ec) shown = folder;
    const std::string report = ims::takings_report(takings, shown.string());
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);

    int status = takings.left_out.empty() ? kComplete : kBillsLeftOut;
    if (options.csv)
        if (const auto failure = write_csv(takings, *options.csv)) {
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
