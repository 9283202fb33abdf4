#include "admin/takings.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <optional>
#include <vector>

#include "data/bill_date.h"
#include "data/bill_mirror.h"
#include "data/clock.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/record_table.h"
#include "kit/screen.h"
#include "kit/takings_chart.h"
#include "kit/windows.h"

using namespace ims;

namespace ims {

QString shown_amount(const Decimal& amount) {
    return QStringLiteral("Rm.") + kit::to_q(amount.rounded_text());
}

QString shown_name(std::string_view name) {
    QString text = kit::one_line(kit::to_q(name));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    return text;
}

namespace {

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

QStringList set_apart_lines(const Takings& t, bool none_too) {
    QStringList lines;
    if (!t.left_out.empty())
        lines << kit::to_q("Left out of the totals: " +
                           count_of(t.left_out.size(), "bill that does not", "bills that do not") +
                           " follow the bill layout");
    else if (none_too)
        lines << QStringLiteral("Left out of the totals: none");
    if (!t.disagreeing.empty())
        lines << kit::to_q("Counted by their bill amount: " +
                           count_of(t.disagreeing.size(), "bill whose", "bills whose") +
                           " item lines add up to another amount");
    return lines;
}

void set_fitted_text(QLabel* label, const QString& text) {
    const int room = label->contentsRect().width() - 2 * label->margin();
    const QFontMetrics metrics = label->fontMetrics();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, room);
    label->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace ims

namespace {

const QString kError = QStringLiteral("Error");

// A date field's value: nothing when empty, a date, or a failure told on the window.
struct DateField {
    bool valid = true;
    std::optional<BillDate> date;
};

DateField read_date_field(QWidget* root, const kit::TextVar& var, const char* name) {
    std::string text = var.get();
    // Spaces around a date typed or pasted are no part of it.
    const auto first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.empty()) return {};
    if (const auto date = read_bill_date(text)) return {true, date};
    kit::error(root, kError,
               QStringLiteral("%1 must be a date as DD/MM/YYYY").arg(QLatin1String(name)));
    return {false, std::nullopt};
}

}  // namespace

takingsClass::takingsClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("takings window", [this] {
        kit::screen_banner(root, QStringLiteral("Takings of a Period"));

        const kit::RowLook look{kit::times(15), kit::times(15), QStringLiteral("lightyellow")};
        kit::text_row(root, var_from, QStringLiteral("From"), {50, 100}, {110, 100, 130, 28}, look);
        kit::text_row(root, var_to, QStringLiteral("To"), {270, 100}, {310, 100, 130, 28}, look);
        btn_show = kit::button(root, QStringLiteral("Show"), kit::times(15, true),
                               QStringLiteral("#2196f3"), QStringLiteral("white"));
        kit::put(btn_show, {470, 100, 120, 28});
        connect(btn_show, &QPushButton::clicked, this, [this] { show(); });
        QLabel* hint = kit::label(root, QStringLiteral("Dates as DD/MM/YYYY; empty for no limit"),
                                  kit::goudy(12), {}, QStringLiteral("#4d636d"));
        kit::put(hint, {610, 100, 400, 28});

        lbl_period = kit::label(root, {}, kit::goudy(15, true));
        kit::put(lbl_period, {50, 140, 960, 26});
        lbl_left_out = kit::label(root, {}, kit::goudy(12));
        lbl_left_out->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        kit::put(lbl_left_out, {50, 166, 960, 40});

        days_table =
            kit::record_panel(root, {50, 210, 440, 125},
                              {{QStringLiteral("date"), QStringLiteral("Date"), 100},
                               {QStringLiteral("day"), QStringLiteral("Day"), 100},
                               {QStringLiteral("bills"), QStringLiteral("Bills"), 70},
                               {QStringLiteral("takings"), QStringLiteral("Takings"), 150}},
                              [](const Row&) {});
        kit::name_field(days_table, QStringLiteral("Takings per day"));
        products_table = kit::record_panel(
            root, {50, 345, 440, 125},
            {{QStringLiteral("product"), QStringLiteral("Product"), 200, kit::Holds::names},
             {QStringLiteral("units"), QStringLiteral("Units"), 80},
             {QStringLiteral("amount"), QStringLiteral("Amount"), 140}},
            [](const Row&) {});
        kit::name_field(products_table, QStringLiteral("Products sold"));

        lbl_chart = kit::label(root, {}, kit::goudy(12), QStringLiteral("white"));
        kit::put(lbl_chart, {510, 210, 500, 260});
        kit::name_picture(lbl_chart, QStringLiteral("Takings chart"));

        // This month so far.
        const LocalTime t = now();
        const BillDate today{t.year, t.month, t.day};
        var_from.set(bill_date_text({t.year, t.month, 1}));
        var_to.set(bill_date_text(today));
        show();
    });
}

void takingsClass::show() {
    kit::unguarded("takings window: show", [this] {
        const DateField from = read_date_field(root, var_from, "From");
        if (!from.valid) return;
        const DateField to = read_date_field(root, var_to, "To");
        if (!to.valid) return;
        if (from.date && to.date && *to.date < *from.date) {
            kit::error(root, kError, QStringLiteral("From must not be after To"));
            return;
        }
        mirror_shop_bills(shop);  // a server shop's bills from its other tills, when it can
        Takings read;
        try {
            read = read_takings(shop.bill_folder(), Period{from.date, to.date});
        } catch (const std::exception& e) {
            kit::error(root, kError,
                       QStringLiteral("The bills cannot be read: ") + kit::to_q(e.what()));
            return;
        }
        takings = std::move(read);
        fill();
    });
}

void takingsClass::fill() {
    const Takings& t = takings;
    set_fitted_text(lbl_period, kit::to_q("Period " + period_text(t) + ": " +
                                          count_of(t.days.size(), "day", "days") + " with bills, " +
                                          count_of(t.bills, "bill", "bills") + ", takings ") +
                                    shown_amount(t.takings));
    set_fitted_text(lbl_left_out, set_apart_lines(t, true).join(QLatin1Char('\n')));

    std::vector<Row> days;
    days.reserve(t.days.size());
    for (const DayTakings& d : t.days)
        days.push_back({bill_date_text(d.date), weekday_name(d.date), std::to_string(d.bills),
                        "Rm." + d.takings.rounded_text()});
    days_table->refill(std::move(days));
    std::vector<Row> products;
    products.reserve(t.products.size());
    for (const ProductSold& p : t.products)
        products.push_back({p.product, p.units.get_str(), "Rm." + p.amount.rounded_text()});
    products_table->refill(std::move(products));

    chart = QPixmap::fromImage(kit::takings_chart(t, lbl_chart->size()));
    lbl_chart->setPixmap(chart);
}
