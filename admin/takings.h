#pragma once
// The takings window: what the shop took in a period, from the bill files, counted by the same
// core as ims-takings (data/takings.h): the period's line as the tool prints it, the takings
// of each day, the products sold and the chart of the days (kit/takings_chart.h). It only
// reads; on a server shop the folder is first filled with the bills other tills sold
// (data/bill_mirror.h). The dashboard's home shows today's takings with the
// same texts (shown_amount, shown_name).

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

#include "data/shop.h"
#include "data/takings.h"
#include "kit/form.h"

class QLabel;
class QPushButton;
class QWidget;

namespace ims::kit {
class RecordTable;
}

namespace ims {

// An amount as the takings show it: "Rm." and two decimals, as ims-takings prints it.
QString shown_amount(const Decimal& amount);
// A product's name on one line of a label: each line break the record table's mark, other
// control characters a space.
QString shown_name(std::string_view name);
// The bills set apart, one line each as ims-takings' report tells them: those left out of the
// totals ("none" too when none_too) and those counted by their bill amount.
QStringList set_apart_lines(const Takings& takings, bool none_too);
// The text shown in the label, each of its lines cut to the label's width with "..." at the cut.
void set_fitted_text(QLabel* label, const QString& text);

}  // namespace ims

class takingsClass : public QObject {
    Q_OBJECT
public:
    // Builds the window in root (a child-size window) with the period from the first of this
    // month to today (ims::now()) and runs show.
    takingsClass(QWidget* root, const ims::Shop& shop);

    // "Show": reads the bill folder and shows the takings of the period typed. From and To are
    // dates as DD/MM/YYYY; one left empty leaves the period open at that end (from the first
    // bill, to the last). A date that does not read, or a From after the To, is told and
    // nothing changes.
    void show();

    // ---- members (public so that tests can read the window's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::kit::TextVar var_from;
    ims::kit::TextVar var_to;
    QPushButton* btn_show = nullptr;
    QLabel* lbl_period = nullptr;    // the period's line of the tool's report
    QLabel* lbl_left_out = nullptr;  // the bills left out and those counted by their amount
    ims::kit::RecordTable* days_table = nullptr;      // date, weekday, bills, takings
    ims::kit::RecordTable* products_table = nullptr;  // product, units, amount
    QLabel* lbl_chart = nullptr;
    QPixmap chart;
    ims::Takings takings;  // what the window shows

private:
    void fill();
};
