#include "admin/product.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "admin/checks.h"
#include "data/records.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/look.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {

const QString kError = QStringLiteral("Error");
const QString kSelect = QStringLiteral("Select");
const QString kEmpty = QStringLiteral("Empty");
const QString kInvalid = QStringLiteral("Invalid Product");

// The search-by choices and the only columns a search may name.
const std::vector<SearchChoice> kSearchBy = {
    {"Category", "Category"}, {"Supplier", "Supplier"}, {"Name", "name"}};

// The names of a table, in the order read, after "Select"; a table without rows leaves the
// list as it is ("Empty").
void read_names(Connection& db, Table table, QStringList& list) {
    const TextRows names = fetch_rows(db, table, {"name"});
    if (names.empty()) return;
    list = {kSelect};
    list.reserve(static_cast<qsizetype>(names.size()) + 1);
    for (std::size_t i = 0; i < names.size(); ++i) list.append(kit::to_q(names.cell(i, 0)));
}

}  // namespace

productClass::productClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("product screen", [this] {
        fetch_cat_sup();

        product_Frame = kit::panel(root, 3, 10, 10, 450, 480, QStringLiteral("white"));
        QLabel* title = kit::section_title(product_Frame, QStringLiteral("Manage Product Details"),
                                           kit::goudy(15), {0, 0, kit::kFill});
        kit::choice_row(product_Frame, var_cat, QStringLiteral("Category"), {30, 60},
                        {150, 60, 200}, cat_list);
        kit::choice_row(product_Frame, var_sup, QStringLiteral("Supplier"), {30, 110},
                        {150, 110, 200}, sup_list);
        kit::text_row(product_Frame, var_name, QStringLiteral("Name"), {30, 160}, {150, 160, 200});
        kit::text_row(product_Frame, var_price, QStringLiteral("Price"), {30, 210},
                      {150, 210, 200});
        kit::text_row(product_Frame, var_qty, QStringLiteral("Quantity"), {30, 260},
                      {150, 260, 200});
        kit::choice_row(product_Frame, var_status, QStringLiteral("Status"), {30, 310},
                        {150, 310, 200}, {QStringLiteral("Active"), QStringLiteral("Inactive")});
        kit::edit_buttons(this, product_Frame, {10, 400}, {100, 40});

        SearchFrame = kit::search_panel(root, QStringLiteral("Search Product"), {460, 10, 570, 80});
        btn_search = kit::search_controls(SearchFrame, var_searchby,
                                          {kSelect, QStringLiteral("Category"),
                                           QStringLiteral("Supplier"), QStringLiteral("Name")},
                                          var_searchtxt, [this] { search(); });

        product_table = kit::record_panel(
            root, {460, 100, 570, 390},
            {{QStringLiteral("pid"), QStringLiteral("P ID"), 90},
             {QStringLiteral("Category"), QStringLiteral("Category"), 100},
             {QStringLiteral("Supplier"), QStringLiteral("Supplier"), 100},
             {QStringLiteral("name"), QStringLiteral("Name"), 100, kit::Holds::names},
             {QStringLiteral("price"), QStringLiteral("Price"), 100},
             {QStringLiteral("qty"), QStringLiteral("Qty"), 100},
             {QStringLiteral("status"), QStringLiteral("Status"), 100}},
            [this](const Row& row) { get_data(row); });
        kit::name_after(product_table, title);  // the table has no label of its own
        show();
    });
}

void productClass::fetch_cat_sup() {
    cat_list = {kEmpty};
    sup_list = {kEmpty};
    // A failed category read skips the suppliers, so both lists stay at "Empty". The building
    // goes on after a report; only a connection that cannot be opened stops it.
    kit::db_step(root, shop, [&](Connection& db) {
        read_names(db, Table::category, cat_list);
        read_names(db, Table::supplier, sup_list);
    });
}

namespace {

// The six columns a save or an update writes, from the form as it stands.
std::vector<Value> form_values(const productClass& s) {
    return {{"Category", s.var_cat.get()}, {"Supplier", s.var_sup.get()},
            {"name", s.var_name.get()},    {"price", s.var_price.get()},
            {"qty", s.var_qty.get()},      {"status", s.var_status.get()}};
}

}  // namespace

void productClass::add() {
    kit::db_action(root, shop, "product screen: add", [&](Connection& db) {
        const std::string select = kSelect.toStdString();
        const QString required = QStringLiteral("All fields are required");
        // "Empty" is a choice like any other; only "Select" means none was picked.
        if (var_cat.get() == select || var_sup.get() == select) {
            kit::error(root, kError, required);
            return;
        }
        // Exact and case-sensitive: Soap and soap are different products.
        if (!admin::key_passes(root, db, var_name.get(),
                               {Table::product, "name", KeyMust::BeNew, required,
                                QStringLiteral("Product already present, try different")}))
            return;
        insert_row(db, Table::product, form_values(*this));
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Product Added Successfully"));
        show();
    });
}

void productClass::update() {
    kit::db_action(root, shop, "product screen: update", [&](Connection& db) {
        // The clicked row alone decides which product; whatever the form holds is written,
        // unless the stock the row showed has changed since (a till sold from it meanwhile).
        // Whether it is still there is the update's own first look, under the write lock.
        const std::string pid = var_pid;
        if (pid.empty()) {
            kit::error(root, kError, QStringLiteral("Please select product from list"));
            return;
        }
        const ProductUpdate done = update_loaded_product(db, pid, loaded_stock, form_values(*this));
        switch (done.outcome) {
            case ProductUpdate::Gone:
                kit::error(root, kError, kInvalid);
                return;
            case ProductUpdate::StockChanged:
                kit::error(root, kError,
                           kit::to_q("Stock of " + done.name + " changed to " + done.stored.qty +
                                     " since it was loaded: click the product again"));
                show();  // the figure to click again from
                return;
            case ProductUpdate::Written:
                loaded_stock = done.stored;
                break;
        }
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Product Updated Successfully"));
        show();
    });
}

void productClass::delete_() {
    kit::db_action(root, shop, "product screen: delete", [&](Connection& db) {
        if (admin::delete_record(root, db, var_pid,
                                 {Table::product, "pid", KeyMust::Exist,
                                  QStringLiteral("Select Product from the List"), kInvalid},
                                 QStringLiteral("Product Deleted Successfully")))
            clear();
    });
}

void productClass::clear() {
    // "Select" even where the list offers only "Empty": the drop-down shows it all the same.
    var_cat.set("Select");
    var_sup.set("Select");
    var_name.set("");
    var_price.set("");
    var_qty.set("");
    var_status.set("Active");
    var_pid.clear();
    loaded_stock = {};
    var_searchtxt.set("");
    var_searchby.set("Select");
    show();
}

void productClass::show() {
    kit::db_action(root, shop, "product screen: show",
                   [&](Connection& db) { product_table->refill(fetch_rows(db, Table::product)); });
}

void productClass::get_data(const Row& row) {
    var_pid = cell(row, 0);
    var_cat.set(cell(row, 1));
    var_sup.set(cell(row, 2));
    var_name.set(cell(row, 3));
    var_price.set(cell(row, 4));
    var_qty.set(cell(row, 5));
    var_status.set(cell(row, 6));
    loaded_stock = {cell(row, 5), cell(row, 6)};
}

void productClass::search() {
    kit::db_action(root, shop, "product screen: search", [&](Connection& db) {
        // Every product whose chosen column holds the text, whatever its status.
        admin::narrowing_search(root, db, product_table, Table::product, var_searchby.get(),
                                var_searchtxt.get(), kSearchBy);
    });
}
