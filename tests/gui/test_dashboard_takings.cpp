// The dashboard's home shows today's takings as ims-takings counts them on the same bills, and
// keeps them current; the takings window shows a period's figures and chart. The home takes
// space of its own: nothing else of the dashboard moves (test_dashboard checks their places).
#include <QEvent>
#include <QFileSystemWatcher>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/dashboard.h"
#include "admin/takings.h"
#include "data/takings.h"
#include "kit/record_table.h"
#include "kit/takings_chart.h"
#include "pos/billing.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::Desk;
using ims::test::ShopFolder;

namespace {

const std::string kRule = "======================================";

struct Item {
    std::string product, qty, amount;
};

// A bill file's text as the till writes it.
std::string bill(const std::string& number, const std::string& date, const std::vector<Item>& items,
                 const std::string& amount) {
    std::string t = "\nCorner Shop\n12 High Street\n" + kRule +
                    "\nCustomer Name: Alice\nPh No. : 0123456789\nBill No. " + number +
                    "\t\tDate: " + date + "\n" + kRule + "\nProduct Name\t\tQty\tPrice\n" + kRule +
                    "\n        ";
    for (const Item& i : items) t += "\n" + i.product + "\t\t" + i.qty + "\tRm." + i.amount;
    t += "\n" + kRule + "\nBill Amount\t\t\tRm." + amount + "\n" + kRule + "\n";
    return t + "\n";
}

void save_bill(const std::string& number, const std::string& date, const std::vector<Item>& items,
               const std::string& amount) {
    std::ofstream("bill/" + number + ".txt", std::ios::binary) << bill(number, date, items, amount);
}

const std::string kLong =
    "Vanilla Ice Cream Family Tub, Two Litres, with Chocolate Sauce and Wafers on the Side";

// The shop's bills: four of today (05/03/2024, the fixture's clock), one of them with an amount
// the till never writes, one on either side of today, two earlier in the month and one later.
void save_bills() {
    save_bill("5100001", "05/03/2024", {{"Rice", "007", "87.5"}, {"Tea", "3", "6.0"}}, "93.5");
    save_bill("5100002", "05/03/2024", {{"Tea", "1", "2.0"}, {"Soap", "2", "90.0"}}, "92.0");
    save_bill("5100003", "05/03/2024",
              {{"Milk", "2", "5.0"},
               {"Bread", "1", "3.5"},
               {kLong, "1", "40.25"},
               {"<b>Jam</b>", "1", "6.5"}},
              "55.25");
    save_bill("5100004", "05/03/2024", {{"Tea", "1", "2.0"}}, "2");  // left out
    save_bill("4100001", "04/03/2024", {{"Rice", "1", "12.5"}}, "12.5");
    save_bill("6090000", "06/03/2024", {{"Soap", "1", "45.0"}}, "45.0");
    save_bill("1100000", "01/03/2024", {{"Milk", "4", "10.0"}}, "10.0");
    save_bill("2100000", "02/03/2024", {{"Bread", "2", "7.0"}}, "7.0");
    // Two days later, a bill whose lines do not add up to its amount.
    save_bill("7100000", "07/03/2024", {{"Tea", "1", "2.0"}}, "5.0");
}

ims::BillDate day(int d) {
    return {2024, 3, d};
}

// The report of ims-takings on the folder's shop, run as the owner runs it.
QStringList tool_report(const ShopFolder& shop, const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(IMS_TAKINGS_EXE),
               QStringList{QStringLiteral("--shop"), shop.path()} + args);
    if (!tool.waitForFinished(60000)) return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// The tool's product lines after the heading line `from`: units, amount and name of each.
struct ToolProduct {
    QString units, amount, name;
};
std::vector<ToolProduct> tool_products(const QStringList& report, const QString& from) {
    std::vector<ToolProduct> out;
    qsizetype i = report.indexOf(from);
    if (i < 0) return out;
    for (i += 2; i < report.size() && report[i].startsWith(QLatin1String("  ")); ++i) {
        const QStringList cells = report[i].trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cells.size() < 3) break;
        const qsizetype name_at = report[i].indexOf(cells[1]) + cells[1].size() + 2;
        out.push_back({cells[0], cells[1], report[i].mid(name_at)});
    }
    return out;
}

// A label's text shows whole, or cut with "..." at its end.
bool shows(const QLabel* label, const QString& whole) {
    const QString text = label->text();
    if (text == whole) return true;
    return text.endsWith(QChar(0x2026)) && whole.startsWith(text.chopped(1));
}

// Every line of every label of the widget fits its label's width.
void texts_fit(QWidget* parent) {
    for (QLabel* l : parent->findChildren<QLabel*>()) {
        const int room = l->contentsRect().width() - 2 * l->margin();
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            QVERIFY2(l->fontMetrics().horizontalAdvance(line) <= room, qPrintable(line));
    }
}

std::vector<ims::Row> rows_of(const ims::kit::RecordTable* table) {
    std::vector<ims::Row> rows;
    const ims::TextRows& held = table->rows();
    for (std::size_t i = 0; i < held.size(); ++i) rows.push_back(held.row(i));
    return rows;
}

}  // namespace

class DashboardTakingsTest : public QObject {
    Q_OBJECT
private slots:
    void home_shows_today_as_the_tool_counts_it();
    void home_follows_new_bills_the_day_and_each_showing();
    void home_tells_a_bill_folder_that_cannot_be_read();
    void home_takes_space_of_its_own();
    void takings_window_shows_a_period();
    void takings_window_refuses_dates_that_do_not_read();
};

void DashboardTakingsTest::home_shows_today_as_the_tool_counts_it() {
    ShopFolder shop;
    save_bills();
    Desk desk;
    IMS* d = desk.dashboard;
    QTRY_VERIFY(d->takings_shown >= 1);

    // The core, as the home asks it.
    const ims::Takings core = ims::read_takings("bill", {day(5), day(5)});
    QVERIFY(d->today_date == day(5));
    QVERIFY(d->today_failure.empty());
    QCOMPARE(d->today.bills, core.bills);
    QVERIFY(d->today.takings == core.takings);
    QCOMPARE(d->lbl_today->text(), QString("Tuesday 05/03/2024"));
    QCOMPARE(d->lbl_today_bills->text(), QString("3"));
    QCOMPARE(d->lbl_today_amount->text(), QString("Rm.240.75"));
    QCOMPARE(core.products.size(), std::size_t{7});
    for (std::size_t i = 0; i < 5; ++i) {
        QVERIFY(shows(d->best_sellers[i].product, ims::shown_name(core.products[i].product)));
        QCOMPARE(d->best_sellers[i].units->text(),
                 QString::fromStdString(core.products[i].units.get_str()));
        QCOMPARE(d->best_sellers[i].amount->text(), ims::shown_amount(core.products[i].amount));
    }
    // The long name is cut to its label; "<b>" is text, not markup.
    QCOMPARE(core.products[2].product, kLong);
    QVERIFY(d->best_sellers[2].product->text() != QString::fromStdString(kLong));
    QCOMPARE(d->best_sellers[2].product->textFormat(), Qt::PlainText);

    // ims-takings on the same bills: the day's line and its five first products.
    const QStringList report = tool_report(shop, {"--from", "05/03/2024", "--to", "05/03/2024"});
    const QString day_line = "05/03/2024 Tuesday: " + d->lbl_today_bills->text() +
                             " bills, takings " + d->lbl_today_amount->text();
    QVERIFY2(report.contains(day_line), qPrintable(report.join('\n')));
    const std::vector<ToolProduct> listed = tool_products(report, day_line);
    QCOMPARE(listed.size(), std::size_t{7});
    for (std::size_t i = 0; i < 5; ++i) {
        QVERIFY(shows(d->best_sellers[i].product, listed[i].name));
        QCOMPARE(d->best_sellers[i].units->text(), listed[i].units);
        QCOMPARE(d->best_sellers[i].amount->text(), listed[i].amount);
    }
    QCOMPARE(listed[4].name, QString("<b>Jam</b>"));
    QCOMPARE(d->best_sellers[4].product->text(), QString("<b>Jam</b>"));
    // The bill left out is told as the tool tells it.
    const QString left_out = "Left out of the totals: 1 bill that does not follow the bill layout";
    QVERIFY(report.contains(left_out));
    QCOMPARE(d->lbl_today_note->text(), left_out);
    QVERIFY(shop.dialogs.calls.empty());
}

void DashboardTakingsTest::home_follows_new_bills_the_day_and_each_showing() {
    ShopFolder shop;
    save_bills();
    const std::string rice = shop.add_product("Rice", "12.50", "100");
    Desk desk;
    IMS* d = desk.dashboard;
    QTRY_COMPARE(d->lbl_today_bills->text(), QString("3"));

    // A bill saved by a till while the dashboard is open.
    {
        ims::test::Till till;
        till.sell(rice, QStringLiteral("2"));
        till.customer(QStringLiteral("Bob"), QStringLiteral("0123"));
        till.generate();
    }
    shop.dialogs.clear();  // the till's own
    QTRY_COMPARE(d->lbl_today_bills->text(), QString("4"));
    QCOMPARE(d->lbl_today_amount->text(), QString("Rm.265.75"));
    QCOMPARE(d->best_sellers[0].product->text(), QString("Rice"));
    QCOMPARE(d->best_sellers[0].amount->text(), QString("Rm.112.50"));

    // Each showing and each activation reads again, with no change of the folder between.
    auto* watcher = d->findChild<QFileSystemWatcher*>();
    QVERIFY(watcher != nullptr);
    watcher->removePaths(watcher->directories());
    save_bill("5190000", "05/03/2024", {{"Tea", "1", "2.0"}}, "2.0");
    desk.root->hide();
    desk.root->show();
    QTRY_COMPARE(d->lbl_today_bills->text(), QString("5"));
    save_bill("5190100", "05/03/2024", {{"Tea", "1", "2.0"}}, "2.0");
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(desk.root, &activate);
    QTRY_COMPARE(d->lbl_today_bills->text(), QString("6"));

    // Past midnight the home shows the new day.
    shop.clock = {2024, 3, 6, 0, 0, 1};
    QTRY_COMPARE(d->lbl_today->text(), QString("Wednesday 06/03/2024"));
    QCOMPARE(d->lbl_today_bills->text(), QString("1"));
    QCOMPARE(d->lbl_today_amount->text(), QString("Rm.45.00"));
    QCOMPARE(d->best_sellers[0].product->text(), QString("Soap"));
    QCOMPARE(d->best_sellers[1].product->text(), QString());
    QCOMPARE(d->lbl_today_note->text(), QString());

    shop.clock = {2024, 3, 7, 9, 0, 0};
    QTRY_COMPARE(d->lbl_today->text(), QString("Thursday 07/03/2024"));
    QCOMPARE(d->lbl_today_bills->text(), QString("1"));
    QCOMPARE(d->lbl_today_amount->text(), QString("Rm.5.00"));
    QCOMPARE(d->lbl_today_note->text(),
             QString("Counted by their bill amount: 1 bill whose item lines add up to another "
                     "amount"));

    shop.clock = {2024, 3, 8, 9, 0, 0};
    QTRY_COMPARE(d->lbl_today->text(), QString("Friday 08/03/2024"));
    QCOMPARE(d->lbl_today_bills->text(), QString("0"));
    QCOMPARE(d->lbl_today_amount->text(), QString("Rm.0.00"));
    QCOMPARE(d->best_sellers[0].product->text(), QString("No sales yet today"));
    QVERIFY(shop.dialogs.calls.empty());
}

void DashboardTakingsTest::home_tells_a_bill_folder_that_cannot_be_read() {
    ShopFolder shop;
    std::filesystem::remove_all("bill");
    ims::test::StderrCapture err;
    Desk desk;
    IMS* d = desk.dashboard;
    QTRY_VERIFY(d->takings_shown >= 1);
    QVERIFY(!d->today_failure.empty());
    QVERIFY2(d->lbl_today_note->text().startsWith("The bills cannot be read: "),
             qPrintable(d->lbl_today_note->text()));
    QCOMPARE(d->lbl_today_bills->text(), QString());
    QCOMPARE(d->lbl_today_amount->text(), QString());
    QVERIFY(shop.dialogs.calls.empty());
    QVERIFY(!err.text().contains("takings"));  // told on the home only
}

void DashboardTakingsTest::home_takes_space_of_its_own() {
    ShopFolder shop;
    save_bills();
    Desk desk;
    IMS* d = desk.dashboard;
    QTRY_VERIFY(d->takings_shown >= 1);
    QWidget* home = d->home;
    QCOMPARE(home->parentWidget(), desk.root.data());
    const QRect area = home->geometry();
    // Right of the menu, below the clock bar, above the footer, inside the window.
    QWidget* menu = d->btn_store->parentWidget();
    QVERIFY(area.left() > menu->geometry().right());
    QVERIFY(area.top() > d->lbl_clock->geometry().bottom());
    QVERIFY(area.bottom() < d->lbl_footer->geometry().top());
    QVERIFY(desk.root->rect().contains(area));
    const QList<QWidget*> others = {menu, d->lbl_footer, d->lbl_clock, d->title_bar.title,
                                    d->title_bar.logout};
    for (QWidget* other : others) QVERIFY(!area.intersects(other->geometry()));
    for (QWidget* w : home->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY(home->rect().contains(w->geometry()));
    QCOMPARE(d->btn_takings->text(), QString("Takings of a Period"));
    QCOMPARE(d->btn_takings->parentWidget(), home);
    texts_fit(home);
}

void DashboardTakingsTest::takings_window_shows_a_period() {
    ShopFolder shop;
    save_bills();
    Desk desk;
    auto* w = desk.press<takingsClass>(desk.dashboard->btn_takings);
    QVERIFY(w != nullptr);
    QCOMPARE(desk.dashboard->new_win.data(), w->root);
    QCOMPARE(w->root->size(), QSize(1040, 500));
    QCOMPARE(w->root->pos(), QPoint(220, 130));
    QCOMPARE(w->root->parentWidget(), desk.root.data());

    // This month so far, read at once.
    QCOMPARE(w->var_from.get(), std::string("01/03/2024"));
    QCOMPARE(w->var_to.get(), std::string("05/03/2024"));
    ims::Takings core = ims::read_takings("bill", {day(1), day(5)});
    QCOMPARE(w->takings.bills, core.bills);
    QVERIFY(w->takings.takings == core.takings);
    QStringList report = tool_report(shop, {"--from", "01/03/2024", "--to", "05/03/2024"});
    QCOMPARE(w->lbl_period->text(),
             QString("Period 01/03/2024 to 05/03/2024: 4 days with bills, 6 bills, takings "
                     "Rm.270.25"));
    QVERIFY(report.contains(w->lbl_period->text()));
    QCOMPARE(w->lbl_left_out->text(),
             QString("Left out of the totals: 1 bill that does not follow the bill layout"));
    const std::vector<ims::Row> days = {{"01/03/2024", "Friday", "1", "Rm.10.00"},
                                        {"02/03/2024", "Saturday", "1", "Rm.7.00"},
                                        {"04/03/2024", "Monday", "1", "Rm.12.50"},
                                        {"05/03/2024", "Tuesday", "3", "Rm.240.75"}};
    QVERIFY(rows_of(w->days_table) == days);
    const std::vector<ims::Row> products = rows_of(w->products_table);
    QCOMPARE(products.size(), core.products.size());
    const std::vector<ToolProduct> listed =
        tool_products(report,
                      "Period 01/03/2024 to 05/03/2024: 4 days with bills, 6 bills, "
                      "takings Rm.270.25");
    QCOMPARE(listed.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        QCOMPARE(products[i][0], core.products[i].product);
        QCOMPARE(QString::fromStdString(products[i][0]), listed[i].name);
        QCOMPARE(QString::fromStdString(products[i][1]), listed[i].units);
        QCOMPARE(QString::fromStdString(products[i][2]), listed[i].amount);
    }
    // The chart is the tool's drawing of the same takings, at the label's size.
    QCOMPARE(w->lbl_chart->pixmap().toImage(), ims::kit::takings_chart(core, w->lbl_chart->size()));

    // Another period, open at its end.
    ims::test::type_into(w->var_from, QStringLiteral("04/03/2024"));
    ims::test::type_into(w->var_to, QString());
    ims::test::press(w->btn_show);
    core = ims::read_takings("bill", {day(4), std::nullopt});
    report = tool_report(shop, {"--from", "04/03/2024"});
    QCOMPARE(w->lbl_period->text(),
             QString("Period 04/03/2024 to 07/03/2024: 4 days with bills, 6 bills, takings "
                     "Rm.303.25"));
    QVERIFY(report.contains(w->lbl_period->text()));
    QCOMPARE(w->days_table->rows().size(), std::size_t{4});
    QCOMPARE(w->lbl_left_out->text(),
             QString("Left out of the totals: 1 bill that does not follow the bill layout\n"
                     "Counted by their bill amount: 1 bill whose item lines add up to another "
                     "amount"));
    QCOMPARE(w->lbl_chart->pixmap().toImage(), ims::kit::takings_chart(core, w->lbl_chart->size()));

    // A period without bills.
    ims::test::type_into(w->var_from, QStringLiteral("01/01/2023"));
    ims::test::type_into(w->var_to, QStringLiteral("31/12/2023"));
    ims::test::press(w->btn_show);
    QCOMPARE(w->lbl_period->text(),
             QString("Period 01/01/2023 to 31/12/2023: 0 days with bills, 0 bills, takings "
                     "Rm.0.00"));
    QVERIFY(w->days_table->rows().empty());
    QVERIFY(w->products_table->rows().empty());
    QCOMPARE(w->lbl_left_out->text(), QString("Left out of the totals: none"));
    texts_fit(w->root);
    QVERIFY(shop.dialogs.calls.empty());
}

void DashboardTakingsTest::takings_window_refuses_dates_that_do_not_read() {
    ShopFolder shop;
    save_bills();
    ims::test::ScreenWindow<takingsClass> window;
    takingsClass* w = window.screen;
    const QString shown = w->lbl_period->text();
    const struct {
        QString from, to, message;
    } cases[] = {
        {"31/02/2024", "05/03/2024", "From must be a date as DD/MM/YYYY"},
        {"1/3/2024", "05/03/2024", "From must be a date as DD/MM/YYYY"},
        {"01/03/2024", "tomorrow", "To must be a date as DD/MM/YYYY"},
        {"06/03/2024", "05/03/2024", "From must not be after To"},
    };
    for (const auto& c : cases) {
        shop.dialogs.clear();
        ims::test::type_into(w->var_from, c.from);
        ims::test::type_into(w->var_to, c.to);
        ims::test::press(w->btn_show);
        ims::test::expect_one_dialog(shop.dialogs, window.root, ims::test::DialogCall::Error,
                                     "Error", c.message);
        QCOMPARE(w->lbl_period->text(), shown);  // the figures stay
    }
    // Spaces around a date are no part of it; no dates is every bill.
    shop.dialogs.clear();
    ims::test::type_into(w->var_from, QStringLiteral(" 05/03/2024 "));
    ims::test::type_into(w->var_to, QStringLiteral("05/03/2024"));
    ims::test::press(w->btn_show);
    QCOMPARE(w->lbl_period->text(),
             QString("Period 05/03/2024: 1 day with bills, 3 bills, takings Rm.240.75"));
    ims::test::type_into(w->var_from, QString());
    ims::test::type_into(w->var_to, QString());
    ims::test::press(w->btn_show);
    QCOMPARE(w->lbl_period->text(), QString("Period 01/03/2024 to 07/03/2024: 6 days with bills, "
                                            "8 bills, takings Rm.320.25"));
    QVERIFY(shop.dialogs.calls.empty());

    // A bill folder that cannot be read is told.
    std::filesystem::remove_all("bill");
    ims::test::press(w->btn_show);
    QCOMPARE(shop.dialogs.calls.size(), std::size_t{1});
    QVERIFY(shop.dialogs.last().text.startsWith("The bills cannot be read: "));
}

QTEST_MAIN(DashboardTakingsTest)
#include "test_dashboard_takings.moc"
