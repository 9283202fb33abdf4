#include "admin/store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "admin/checks.h"
#include "data/records.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

storeClass::storeClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("store screen", [this] {
        btn_search =
            kit::key_search(root, QStringLiteral("Store ID"), var_searchtxt, [this] { search(); });

        QLabel* title = kit::section_title(root, QStringLiteral("Store Details"),
                                           kit::goudy(20, true), {50, 10, 980, 40});
        kit::make_read_only(kit::text_row(root, var_store_id, QStringLiteral("Store ID"), {50, 80},
                                          {180, 80, 180}));
        kit::text_row(root, var_name, QStringLiteral("Name"), {50, 120}, {180, 120, 180});
        kit::text_row(root, var_license, QStringLiteral("License No"), {50, 160}, {180, 160, 180});
        txt_store_address =
            kit::area_row(root, QStringLiteral("Address"), {50, 200}, {180, 200, 460, 120});

        const auto buttons = kit::button_row(root, {300, 370}, {110, 35}, 120,
                                             {{kit::Action::Update, [this] { update(); }},
                                              {kit::Action::Clear, [this] { clear(); }}});
        btn_update = buttons[0];
        btn_clear = buttons[1];

        StoreTable = kit::record_panel(
            root, {660, 120, 360, 350},
            {{QStringLiteral("sid"), QStringLiteral("Store ID."), 90},
             {QStringLiteral("store_name"), QStringLiteral("Store Name"), 100, kit::Holds::names},
             {QStringLiteral("license"), QStringLiteral("Store License"), 100},
             {QStringLiteral("address"), QStringLiteral("Address"), 100, kit::Holds::text}},
            [this](const Row& row) { get_data(row); });
        kit::name_after(StoreTable, title);  // the table has no label of its own
        show();
    });
}

void storeClass::update() {
    kit::db_action(root, shop, "store screen: update", [&](Connection& db) {
        const std::string sid = var_store_id.get();
        if (!admin::key_passes(root, db, sid,
                               {Table::storeinfo, "sid", KeyMust::Exist,
                                QStringLiteral("Store ID. must be required"),
                                QStringLiteral("Invalid Store ID.")}))
            return;
        update_rows(db, Table::storeinfo, "sid", sid,
                    {{"store_name", var_name.get()},
                     {"license", var_license.get()},
                     {"address", kit::area_value(txt_store_address)}});
        kit::info(root, QStringLiteral("Success"),
                  QStringLiteral("Store Info Updated Successfully"));
        show();
    });
}

void storeClass::clear() {
    var_store_id.set("");
    var_name.set("");
    var_license.set("");
    var_searchtxt.set("");
    kit::set_area_value(txt_store_address, "");
    show();
}

void storeClass::show() {
    kit::db_action(root, shop, "store screen: show",
                   [&](Connection& db) { StoreTable->refill(fetch_rows(db, Table::storeinfo)); });
}

void storeClass::get_data(const Row& row) {
    var_store_id.set(cell(row, 0));
    var_name.set(cell(row, 1));
    var_license.set(cell(row, 2));
    kit::set_area_value(txt_store_address, cell(row, 3));
}

void storeClass::search() {
    kit::db_action(root, shop, "store screen: search", [&](Connection& db) {
        admin::exact_search(root, db, StoreTable, Table::storeinfo, "sid", var_searchtxt.get(),
                            QStringLiteral("Store ID. should be required"));
    });
}
