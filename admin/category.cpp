#include "admin/category.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "admin/checks.h"
#include "data/records.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {
const QString kWhite = QStringLiteral("white");
}  // namespace

categoryClass::categoryClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("category screen", [this] {
        QLabel* banner = kit::screen_banner(root, QStringLiteral("Manage Product Category"));
        kit::text_row(root, var_name, QStringLiteral("Enter Category Name"), {50, 120},
                      {50, 170, 300}, {kit::goudy(30), kit::goudy(18), "lightyellow"});

        btn_add = kit::button(root, QStringLiteral("ADD"), kit::goudy(15),
                              QStringLiteral("#4caf50"), kWhite);
        kit::put(btn_add, {360, 170, 150, 30});
        connect(btn_add, &QPushButton::clicked, this, [this] { add(); });
        btn_delete = kit::button(root, QStringLiteral("Delete"), kit::goudy(15),
                                 QStringLiteral("red"), kWhite);
        kit::put(btn_delete, {520, 170, 150, 30});
        connect(btn_delete, &QPushButton::clicked, this, [this] { delete_(); });

        category_table = kit::record_panel(
            root, {680, 100, 360, 100},
            {{QStringLiteral("cid"), QStringLiteral("C ID"), 90},
             {QStringLiteral("name"), QStringLiteral("Name"), 100, kit::Holds::names}},
            [this](const Row& row) { get_data(row); });
        kit::name_after(category_table, banner);  // the table has no label of its own

        // Each picture in turn: one that cannot be read ends the building here.
        const QSize size(300, 200);
        im1 = kit::picture(QStringLiteral("cat.jpg"), size, kit::Filter::Lanczos);
        lbl_im1 = kit::picture_label(root, im1, QStringLiteral("Category picture 1"), {50, 220}, 2);
        im2 = kit::picture(QStringLiteral("kitten.jpg"), size, kit::Filter::Lanczos);
        lbl_im2 =
            kit::picture_label(root, im2, QStringLiteral("Category picture 2"), {380, 220}, 2);
        im3 = kit::picture(QStringLiteral("kitten2.jpg"), size, kit::Filter::Lanczos);
        lbl_im3 =
            kit::picture_label(root, im3, QStringLiteral("Category picture 3"), {700, 220}, 2);

        show();
    });
}

void categoryClass::add() {
    kit::db_action(root, shop, "category screen: add", [&](Connection& db) {
        const std::string name = var_name.get();
        // Exact and case-sensitive: Tea and tea, or " Tea", are different categories.
        if (!admin::key_passes(root, db, name,
                               {Table::category, "name", KeyMust::BeNew,
                                QStringLiteral("Category name should be required"),
                                QStringLiteral("Category already present, try different")}))
            return;
        insert_row(db, Table::category, {{"name", name}});
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Category Added Successfully"));
        show();
    });
}

void categoryClass::delete_() {
    kit::db_action(root, shop, "category screen: delete", [&](Connection& db) {
        // The clicked row alone decides; the name field plays no part.
        if (!admin::delete_record(root, db, var_cat_id,
                                  {Table::category, "cid", KeyMust::Exist,
                                   QStringLiteral("Please select category from the list"),
                                   QStringLiteral("Error, please try again")},
                                  QStringLiteral("Category Deleted Successfully")))
            return;
        show();
        var_cat_id.clear();
        var_name.set("");
    });
}

void categoryClass::show() {
    kit::db_action(root, shop, "category screen: show", [&](Connection& db) {
        category_table->refill(fetch_rows(db, Table::category));
    });
}

void categoryClass::get_data(const Row& row) {
    var_cat_id = cell(row, 0);
    var_name.set(cell(row, 1));
}
