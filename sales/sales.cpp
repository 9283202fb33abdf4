#include "sales/sales.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "data/bill_mirror.h"
#include "data/bills.h"
#include "kit/access.h"
#include "kit/bill_area.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/list_box.h"
#include "kit/look.h"
#include "kit/output.h"
#include "kit/picture.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {

const QString kError = QStringLiteral("Error");

// A bill's text as the area shows it. Bill files are UTF-8; a file that is not cannot be shown
// as it stands, so its action stops there, and so does one too large to be a bill.
QString bill_text(const std::filesystem::path& path) {
    const std::string bytes = read_text_file(path, kMaxBillBytes);
    const QString text = kit::to_q(bytes);
    if (text.toUtf8().toStdString() != bytes)
        throw std::runtime_error("cannot show " + path.string() + ": not UTF-8 text");
    return text;
}

}  // namespace

salesClass::salesClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("bill viewer", [this] {
        kit::screen_banner(root, QStringLiteral("View Customer Bills"));

        const kit::RowLook look{kit::times(15), kit::times(15), QStringLiteral("lightyellow")};
        kit::text_row(root, var_invoice, QStringLiteral("Invoice No."), {50, 100},
                      {160, 100, 180, 28}, look);

        btn_search = kit::button(root, QStringLiteral("Search"), kit::times(15, true),
                                 QStringLiteral("#2196f3"), QStringLiteral("white"));
        kit::put(btn_search, {360, 100, 120, 28});
        connect(btn_search, &QPushButton::clicked, this, [this] { search(); });
        btn_clear = kit::button(root, QStringLiteral("Clear"), kit::times(15, true),
                                QStringLiteral("lightgray"));
        kit::put(btn_clear, {490, 100, 120, 28});
        connect(btn_clear, &QPushButton::clicked, this, [this] { clear(); });

        auto* sales_Frame = kit::panel(root, 3, 50, 140, 200, 330);
        Sales_List = new kit::ListBox(sales_Frame, kit::goudy(15), [this] { get_data(); });
        kit::colours(Sales_List, QStringLiteral("white"));
        Sales_List->setAccessibleName(QStringLiteral("Bill files"));

        auto* bill_Frame = kit::panel(root, 3, 280, 140, 410, 330);
        QLabel* lbl_title2 = kit::label(bill_Frame, QStringLiteral("Customer Bill Area"),
                                        kit::goudy(20), QStringLiteral("orange"));
        lbl_title2->setAlignment(Qt::AlignCenter);
        bill_area = kit::bill_area(bill_Frame, lbl_title2);
        kit::colours(bill_area, QStringLiteral("lightyellow"));

        // Placed at its full width: the window's edge cuts off what lies beyond it.
        bill_photo =
            kit::picture(QStringLiteral("kitten.jpg"), QSize(450, 300), kit::Filter::Lanczos);
        lbl_image =
            kit::picture_label(root, bill_photo, QStringLiteral("Bill viewer picture"), {700, 110});

        show();
    });
}

void salesClass::list_bills() {
    // Emptied first, so a folder that cannot be read leaves an empty list.
    bill_list.clear();
    Sales_List->refill({});
    mirror_shop_bills(shop);  // a server shop's bills from its other tills, when it can
    std::vector<std::string> names = list_folder(shop.bill_folder());
    // The names that are bills move up in place, in their order; the others go.
    bill_list.reserve(names.size());
    std::size_t kept = 0;
    for (std::string& name : names) {
        if (!is_bill_entry(name)) continue;
        bill_list.emplace_back(bill_number_view(name));
        if (&name != &names[kept]) names[kept] = std::move(name);
        ++kept;
    }
    names.resize(kept);
    Sales_List->refill(std::move(names));
}

void salesClass::show() {
    kit::unguarded("bill viewer: show", [this] { list_bills(); });
}

void salesClass::get_data() {
    kit::unguarded("bill viewer: open", [this] {
        const std::optional<std::string> name = Sales_List->selected();
        if (!name) return;
        kit::write_output_line(*name);
        bill_area->clear();
        kit::show_bill_text(bill_area, bill_text(shop.bill_folder() / *name));
    });
}

void salesClass::search() {
    kit::unguarded("bill viewer: search", [this] {
        const std::string number = var_invoice.get();
        if (number.empty()) {
            kit::error(root, kError, QStringLiteral("Invoice no. should be required"));
            return;
        }
        // Only a number that was listed is ever opened, so nothing outside the folder can be.
        if (std::find(bill_list.begin(), bill_list.end(), number) == bill_list.end()) {
            kit::error(root, kError, QStringLiteral("Invalid Invoice No."));
            return;
        }
        const QString text =
            bill_text(shop.bill_folder() / (number + ".txt"));  // before the area empties
        bill_area->clear();
        kit::show_bill_text(bill_area, text);
    });
}

void salesClass::clear() {
    kit::unguarded("bill viewer: clear", [this] {
        list_bills();  // a folder that cannot be read stops here, the bill area as it was
        bill_area->clear();
    });
}
