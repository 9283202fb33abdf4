#include "admin/supplier.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "admin/checks.h"
#include "data/records.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {

// The checks of Update and Delete; Save words the empty invoice number differently.
const admin::KeyRule kExisting{Table::supplier, "invoice", KeyMust::Exist,
                               QStringLiteral("Invoice no. must be required"),
                               QStringLiteral("Invalid Invoice No.")};

}  // namespace

supplierClass::supplierClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("supplier screen", [this] {
        btn_search = kit::key_search(root, QStringLiteral("Invoice No."), var_searchtxt,
                                     [this] { search(); });

        QLabel* title = kit::section_title(root, QStringLiteral("Supplier Details"),
                                           kit::goudy(20, true), {50, 10, 980, 40});
        kit::text_row(root, var_sup_invoice, QStringLiteral("Invoice No."), {50, 80},
                      {180, 80, 180});
        kit::text_row(root, var_name, QStringLiteral("Name"), {50, 120}, {180, 120, 180});
        kit::text_row(root, var_contact, QStringLiteral("Contact"), {50, 160}, {180, 160, 180});
        txt_desc =
            kit::area_row(root, QStringLiteral("Description"), {50, 200}, {180, 200, 460, 120});

        kit::edit_buttons(this, root, {180, 370}, {110, 35});

        SupplierTable = kit::record_panel(
            root, {660, 120, 360, 350},
            {{QStringLiteral("invoice"), QStringLiteral("Invoice No."), 90},
             {QStringLiteral("name"), QStringLiteral("Name"), 100, kit::Holds::names},
             {QStringLiteral("contact"), QStringLiteral("Contact"), 100},
             {QStringLiteral("desc"), QStringLiteral("Description"), 100, kit::Holds::text}},
            [this](const Row& row) { get_data(row); });
        kit::name_after(SupplierTable, title);  // the table has no label of its own
        show();
    });
}

void supplierClass::add() {
    kit::db_action(root, shop, "supplier screen: add", [&](Connection& db) {
        const std::string invoice = var_sup_invoice.get();
        if (!admin::key_passes(root, db, invoice,
                               {Table::supplier, "invoice", KeyMust::BeNew,
                                QStringLiteral("Invoice must be required"),
                                QStringLiteral("Invoice No. already assigned, try different")}))
            return;
        insert_row(db, Table::supplier,
                   {{"invoice", invoice},
                    {"name", var_name.get()},
                    {"contact", var_contact.get()},
                    {"desc", kit::area_value(txt_desc)}});
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Supplier Added Successfully"));
        show();
    });
}

void supplierClass::update() {
    kit::db_action(root, shop, "supplier screen: update", [&](Connection& db) {
        const std::string invoice = var_sup_invoice.get();
        if (!admin::key_passes(root, db, invoice, kExisting)) return;
        update_rows(db, Table::supplier, "invoice", invoice,
                    {{"name", var_name.get()},
                     {"contact", var_contact.get()},
                     {"desc", kit::area_value(txt_desc)}});
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Supplier Updated Successfully"));
        show();
    });
}

void supplierClass::delete_() {
    kit::db_action(root, shop, "supplier screen: delete", [&](Connection& db) {
        if (admin::delete_record(root, db, var_sup_invoice.get(), kExisting,
                                 QStringLiteral("Supplier Deleted Successfully")))
            clear();
    });
}

void supplierClass::clear() {
    var_sup_invoice.set("");
    var_name.set("");
    var_contact.set("");
    var_searchtxt.set("");
    kit::set_area_value(txt_desc, "");
    show();
}

void supplierClass::show() {
    kit::db_action(root, shop, "supplier screen: show",
                   [&](Connection& db) { SupplierTable->refill(fetch_rows(db, Table::supplier)); });
}

void supplierClass::get_data(const Row& row) {
    var_sup_invoice.set(cell(row, 0));
    var_name.set(cell(row, 1));
    var_contact.set(cell(row, 2));
    kit::set_area_value(txt_desc, cell(row, 3));
}

void supplierClass::search() {
    kit::db_action(root, shop, "supplier screen: search", [&](Connection& db) {
        admin::exact_search(root, db, SupplierTable, Table::supplier, "invoice",
                            var_searchtxt.get(), QStringLiteral("Invoice No. should be required"));
    });
}
