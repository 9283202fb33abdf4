#include "kit/takings_chart.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace ims::kit {

namespace {

// The bars' colour; nothing else in the chart is drawn in it.
const QColor kBar(0x2e, 0x7d, 0x32);

// The largest amount the chart scales to, either side of zero. A day's exact sum may pass a
// double's range (about 1.8e308, shown as infinite); anything past this is drawn at the plot's
// edge, so the axis' steps stay finite and no bar leaves the plot.
constexpr double kLargest = 1e300;
// The smallest span the amount axis covers: below it the steps would be no number a double
// holds.
constexpr double kSmallestSpan = 1e-290;

// What a day's takings are drawn as.
double drawn_amount(const Decimal& takings) {
    return std::clamp(takings.approximate(), -kLargest, kLargest);
}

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
    const QString sign = value < 0 ? QStringLiteral("-Rm.") : QStringLiteral("Rm.");
    if (std::fabs(value) >= 1e9) return sign + QString::number(std::fabs(value), 'g', 3);
    const QString digits = QString::number(std::fabs(value), 'f', step >= 1 ? 0 : 2);
    QString grouped = digits;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    for (qsizetype i = (point < 0 ? digits.size() : point) - 3; i > 0; i -= 3)
        grouped.insert(i, QLatin1Char(','));
    return sign + grouped;
}

}  // namespace

QImage takings_chart(const Takings& t, QSize size) {
    const int width = size.width(), height = size.height();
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
        !first ? QStringLiteral("no bills")
               : QString::fromStdString(bill_date_text(*first) +
                                        (*first == *last ? "" : " to " + bill_date_text(*last)));
    p.setPen(Qt::black);
    p.setFont(title_font);
    p.drawText(QRect(0, 10, width, 30), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Takings per day, ") + span);

    // The amounts' range always holds zero, where the bars start.
    double low = 0, high = 0;
    for (const DayTakings& d : t.days) {
        low = std::min(low, drawn_amount(d.takings));
        high = std::max(high, drawn_amount(d.takings));
    }
    if (high - low < kSmallestSpan) high = low + 1;
    const double step = nice_step(high - low);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    // The grid lines, counted rather than stepped to: a sum of steps may fall short of high.
    const long lines = std::lround((high - low) / step);
    const auto line_at = [&](long k) {
        return k == lines ? high : low + step * static_cast<double>(k);
    };

    p.setFont(font);
    const QFontMetrics metrics(font);
    int label_width = 0;
    for (long k = 0; k <= lines; ++k)
        label_width =
            std::max(label_width, metrics.horizontalAdvance(amount_label(line_at(k), step)));
    const QRect plot(label_width + 20, 55, width - label_width - 40, height - 55 - 50);
    // Inside the plot whatever the amount: the title and the labels around it stay clear.
    const auto y_of = [&](double v) {
        const double share = std::clamp((v - low) / (high - low), 0.0, 1.0);
        return plot.bottom() - static_cast<int>(std::lround(share * (plot.height() - 1)));
    };

    // Grid lines and amounts.
    for (long k = 0; k <= lines; ++k) {
        const double v = line_at(k);
        const int y = y_of(v);
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        p.drawText(QRect(0, y - 10, plot.left() - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   amount_label(v, step));
    }

    if (first) {
        const std::chrono::sys_days day0 = calendar_day(*first);
        const std::int64_t count = (calendar_day(*last) - day0).count() + 1;
        const double slot = static_cast<double>(plot.width()) / static_cast<double>(count);
        const int bar = std::max(1, static_cast<int>(slot * 0.7));
        const int zero = y_of(0);
        for (const DayTakings& d : t.days) {
            const double x =
                plot.left() + slot * static_cast<double>((calendar_day(d.date) - day0).count());
            const int left = static_cast<int>(x + (slot - bar) / 2);
            // Sales stand on the zero line, returns hang below it.
            const int end = y_of(drawn_amount(d.takings));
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
            const BillDate date = bill_date_of(day0 + std::chrono::days{i});
            const int centre =
                static_cast<int>(plot.left() + slot * (static_cast<double>(i) + 0.5));
            p.drawLine(centre, plot.bottom() + 1, centre, plot.bottom() + 5);
            const std::string text = bill_date_text(date).substr(0, 5);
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

}  // namespace ims::kit
