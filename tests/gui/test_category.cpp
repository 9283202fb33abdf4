// The category screen: its layout and pictures, ADD with its exact duplicate test, Delete of
// the clicked row alone, and a screen whose building stopped at a missing picture.
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "admin/category.h"
#include "kit/picture.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::row_index;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Category = ScreenWindow<categoryClass>;

std::vector<std::string> names(const ShopFolder& shop) {
    std::vector<std::string> out;
    for (const Row& r : shop.rows("SELECT name FROM category")) out.push_back(r[0]);
    return out;
}

void add(categoryClass* s, const QString& name) {
    type_into(s->var_name, name);
    press(s->btn_add);
}

}  // namespace

class CategoryTest : public QObject {
    Q_OBJECT
private slots:
    void layout_and_pictures();
    void add_tests_names_exactly();
    void delete_needs_a_clicked_row();
    void delete_acts_on_the_clicked_row_whatever_the_field_says();
    void category_deleted_meanwhile();
    void missing_picture_leaves_the_table_unfilled_until_add();
};

void CategoryTest::layout_and_pictures() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Tea'), ('Soap')");
    Category w;
    categoryClass* s = w.screen;
    // Tab walks the controls in the order they were made.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Enter Category Name", "ADD", "Delete", "Manage Product Category"}));
    QCOMPARE(s->var_name.widget()->geometry().topLeft(), QPoint(50, 170));
    QCOMPARE(s->var_name.widget()->width(), 300);
    QCOMPARE(s->var_name.widget()->font().pointSize(), 18);
    QCOMPARE(s->var_name.widget()->accessibleName(), QString("Enter Category Name"));
    QCOMPARE(s->btn_add->text(), QString("ADD"));
    QCOMPARE(s->btn_add->geometry(), QRect(360, 170, 150, 30));
    QCOMPARE(s->btn_delete->geometry(), QRect(520, 170, 150, 30));
    QVERIFY(s->btn_delete->styleSheet().contains("background-color: red"));
    QCOMPARE(s->category_table->parentWidget()->geometry(), QRect(680, 100, 360, 100));
    QCOMPARE(s->category_table->model()->headerData(0, Qt::Horizontal).toString(), QString("C ID"));
    // The widths given; the table shares them out (test_readable).
    QCOMPARE(s->category_table->columns()[1].width, 100);
    QCOMPARE(s->category_table->rows(), shop.rows("SELECT cid, name FROM category"));

    const std::vector<std::pair<QLabel*, QString>> pictures = {
        {s->lbl_im1, "cat.jpg"}, {s->lbl_im2, "kitten.jpg"}, {s->lbl_im3, "kitten2.jpg"}};
    const QList<QPoint> places = {{50, 220}, {380, 220}, {700, 220}};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        QLabel* l = pictures[i].first;
        QCOMPARE(l->pos(), places[static_cast<int>(i)]);
        QCOMPARE(l->frameWidth(), 2);
        QCOMPARE(l->size(), QSize(304, 204));
        const QImage lanczos = ims::kit::scale_exact(QImage("images/" + pictures[i].second),
                                                     QSize(300, 200), ims::kit::Filter::Lanczos)
                                   .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), lanczos);
    }
    QCOMPARE(s->im2.size(), QSize(300, 200));
    QVERIFY(s->var_cat_id.empty());
    QVERIFY(shop.dialogs.calls.empty());
}

void CategoryTest::add_tests_names_exactly() {
    ShopFolder shop;
    Category w;
    categoryClass* s = w.screen;
    struct Case {
        QString name;
        QString text;  // the dialog's
    };
    const QList<Case> cases = {
        {"", "Category name should be required"},
        {"Tea", "Category Added Successfully"},
        {"tea", "Category Added Successfully"},  // letter case counts
        {"Tea", "Category already present, try different"},
        {" Tea", "Category Added Successfully"},  // and so do spaces around it
        {"Tea ", "Category Added Successfully"},
        {" ", "Category Added Successfully"},  // only the empty name is refused
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        add(s, c.name);
        const bool added = c.text == "Category Added Successfully";
        expect_one_dialog(shop.dialogs, w.root, added ? DialogCall::Info : DialogCall::Error,
                          added ? "Success" : "Error", c.text);
        QCOMPARE(s->var_name.get(), c.name.toStdString());  // the field keeps its text
    }
    QCOMPARE(names(shop), (std::vector<std::string>{"Tea", "tea", " Tea", "Tea ", " "}));
    QCOMPARE(s->category_table->rows(), shop.rows("SELECT cid, name FROM category"));
    // ADD again with the field as it stands: refused, since the name is there now.
    press(s->btn_add);
    expect_last_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                       "Category already present, try different");
}

void CategoryTest::delete_needs_a_clicked_row() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Tea')");
    Category w;
    categoryClass* s = w.screen;
    type_into(s->var_name, "Tea");  // a typed name is not a selection
    press(s->btn_delete);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Please select category from the list");
    QCOMPARE(names(shop), (std::vector<std::string>{"Tea"}));
    // A release over the headings right after opening loads nothing either.
    ims::test::release_on_header(s->category_table);
    QVERIFY(s->var_cat_id.empty());
}

void CategoryTest::delete_acts_on_the_clicked_row_whatever_the_field_says() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Tea'), ('Soap'), ('Rice')");
    Category w;
    categoryClass* s = w.screen;
    const int soap = row_index(s->category_table, 1, "Soap");
    click_row(s->category_table, soap);
    const std::string soap_id = s->category_table->rows()[static_cast<std::size_t>(soap)][0];
    QCOMPARE(s->var_cat_id, soap_id);
    QCOMPARE(s->var_name.get(), std::string("Soap"));
    type_into(s->var_name, "Tea");

    // Any answer but Yes changes nothing.
    shop.dialogs.answers = {false};
    press(s->btn_delete);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Confirm, "Confirm",
                      "Do you really want to delete?");
    QCOMPARE(names(shop).size(), std::size_t(3));
    QCOMPARE(s->var_cat_id, soap_id);
    QCOMPARE(s->var_name.get(), std::string("Tea"));

    // ADD of a new name in between leaves the clicked category loaded.
    add(s, "Salt");
    QCOMPARE(s->var_cat_id, soap_id);

    shop.dialogs.clear();
    shop.dialogs.answers = {true};
    press(s->btn_delete);
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(2));
    expect_last_dialog(shop.dialogs, w.root, DialogCall::Info, "Delete",
                       "Category Deleted Successfully");
    QCOMPARE(names(shop), (std::vector<std::string>{"Tea", "Rice", "Salt"}));
    QCOMPARE(s->category_table->rows(), shop.rows("SELECT cid, name FROM category"));
    QVERIFY(s->var_cat_id.empty());
    QCOMPARE(s->var_name.get(), std::string());

    shop.dialogs.clear();
    press(s->btn_delete);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Please select category from the list");
}

void CategoryTest::category_deleted_meanwhile() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Tea')");
    Category w;
    click_row(w.screen->category_table, 0);
    shop.exec("DELETE FROM category");
    shop.dialogs.answers = {true};
    press(w.screen->btn_delete);
    // No question asked: the one dialog is the error.
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "Error, please try again");
    QCOMPARE(w.screen->var_name.get(), std::string("Tea"));
}

void CategoryTest::missing_picture_leaves_the_table_unfilled_until_add() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Tea')");
    QVERIFY(QFile::remove("images/kitten.jpg"));
    ims::test::Desk desk;
    ims::test::StderrCapture err;
    auto* s = desk.press<categoryClass>(desk.dashboard->btn_category);
    const QString diagnostics = err.text();
    QVERIFY(s != nullptr);
    QVERIFY(shop.dialogs.calls.empty());  // abandoned silently
    QCOMPARE(diagnostics.count('\n'), 1);
    QVERIFY(diagnostics.startsWith("ims: category screen: "));
    QVERIFY(diagnostics.contains("kitten.jpg"));
    // Built up to the failing picture: the first picture is there, the others are not.
    QVERIFY(s->lbl_im1 != nullptr && s->lbl_im1->isVisible());
    QVERIFY(s->lbl_im2 == nullptr && s->lbl_im3 == nullptr);
    QCOMPARE(desk.dashboard->new_win->findChildren<QLabel*>().size(),
             3);  // banner, field label, first picture
    QVERIFY(s->category_table->isVisible());
    QVERIFY(s->category_table->rows().empty());
    // ADD works, and its refill fills the table.
    add(s, "Soap");
    expect_one_dialog(shop.dialogs, desk.dashboard->new_win, DialogCall::Info, "Success",
                      "Category Added Successfully");
    QCOMPARE(s->category_table->rows().size(), std::size_t(2));
    click_row(s->category_table, 0);
    QCOMPARE(s->var_name.get(), std::string("Tea"));
}

QTEST_MAIN(CategoryTest)
#include "test_category.moc"
