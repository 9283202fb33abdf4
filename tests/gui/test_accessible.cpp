// Accessible names: every field, list, table and drop-down of every window is named by the label
// a person reads beside it, and buttons, labels and dialogs by their own text, so that screen
// readers and desktop test tools can find them.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

#include "admin/dashboard.h"
#include "admin/store.h"
#include "kit/dialogs.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "shell/no_shop.h"
#include "support/shop.h"

using ims::test::ShopFolder;

namespace {

// The roles that have no text of their own and so must be named after their label.
bool needs_label(QAccessible::Role role) {
    switch (role) {
        case QAccessible::EditableText:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::ComboBox:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
    }
}

// The cells of a table or a list and the popup of a drop-down are named by their content.
bool has_own_children(QAccessible::Role role) {
    return role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
           role == QAccessible::ComboBox;
}

QString path_of(const QString& parent, QAccessibleInterface* iface) {
    const QObject* o = iface->object();
    QString what = o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?");
    if (o && !o->objectName().isEmpty()) what += QLatin1Char('#') + o->objectName();
    return parent + QLatin1Char('/') + what;
}

QString without_mnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

struct Walk {
    QStringList field_names;    // the names of the fields, lists, tables and drop-downs, in order
    QStringList picture_names;  // the names of the pictures, in order
    QStringList problems;

    void visit(QAccessibleInterface* iface, const QString& parent) {
        const QString path = path_of(parent, iface);
        const QAccessible::Role role = iface->role();
        const QString name = iface->text(QAccessible::Name);
        if (needs_label(role)) {
            if (name.isEmpty()) problems << path + QStringLiteral(": no accessible name");
            field_names << name;
        }
        if (auto* label = qobject_cast<QLabel*>(iface->object());
            label && !label->text().isEmpty() && name != label->text())
            problems
                << path + QStringLiteral(": label named '%1', reads '%2'").arg(name, label->text());
        // A picture has no text: it is named for what it shows. A message box's icon is Qt's,
        // and its dialog's role says what it says.
        if (auto* label = qobject_cast<QLabel*>(iface->object());
            label && label->text().isEmpty() && !label->pixmap().isNull() &&
            !label->objectName().startsWith(QLatin1String("qt_"))) {
            if (name.isEmpty()) problems << path + QStringLiteral(": picture with no name");
            picture_names << name;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(iface->object());
            button && name != without_mnemonic(button->text()))
            problems << path + QStringLiteral(": button named '%1', reads '%2'")
                                   .arg(name, button->text());
        if (has_own_children(role)) return;
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i)) visit(child, path);
    }
};

Walk walk(QWidget* window) {
    Walk w;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    if (!iface) {
        w.problems << QStringLiteral("no accessible interface for the window");
        return w;
    }
    if (iface->text(QAccessible::Name) != window->windowTitle())
        w.problems << QStringLiteral("window named '%1', titled '%2'")
                          .arg(iface->text(QAccessible::Name), window->windowTitle());
    w.visit(iface, {});
    return w;
}

// Every window of the system, opened the way its opener opens it, with the names its fields,
// lists, tables and drop-downs must carry, in creation order. A new screen adds a row here.
struct WindowCase {
    const char* name;
    std::function<QWidget*(QWidget* owner)> open;  // returns the window, owned by owner
    QStringList field_names;
    QStringList picture_names;
};

QWidget* login_window(QWidget*) {
    return start_login_window(ShopFolder::current_shop())->root;
}

QWidget* billing_window(QWidget* owner) {
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Brelvane Invoicing System"),
                                          QStringLiteral("white"));
    new BillClass(root, ShopFolder::current_shop());
    return root;
}

QWidget* dashboard_window(QWidget* owner) {
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white"));
    new IMS(root, ShopFolder::current_shop());
    return root;
}

// The window of a start on a folder without a shop; made a child of owner for the test only.
QWidget* no_shop_window(QWidget* owner) {
    QWidget* root = start_no_shop_window(QStringLiteral("/nowhere/shop"), {}, {})->root;
    root->setParent(owner, root->windowFlags());
    return root;
}

// A back-office screen, opened by the dashboard's own menu button.
template <void (IMS::*menu_button)()>
QWidget* back_office(QWidget* owner) {
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white"));
    IMS* dashboard = new IMS(root, ShopFolder::current_shop());
    (dashboard->*menu_button)();
    return dashboard->new_win;
}

const QList<WindowCase>& window_cases() {
    static const QList<WindowCase> cases = {
        {"login window", login_window, {"Employee ID", "Password"}, {"Login picture"}},
        {"no-shop window",
         no_shop_window,
         {"No shop in the folder", "Admin Password", "The Same Password Again", "Store Name",
          "Store Address", "Web Address (footer)", "Email (footer)"},
         {}},
        {"billing window",
         billing_window,
         {"Search Product Name", "All Products", "Name", "Contact No.", "Calculator", "Cart",
          "Product Name", "Price Per Qty", "Quantity", "Customer Bill Area"},
         {"Brelvane logo"}},
        {"dashboard", dashboard_window, {}, {"Brelvane logo", "Menu picture"}},
        {"store information screen",
         back_office<&IMS::store>,
         {"Search Store ID", "Store ID", "Name", "License No", "Address", "Store Details"},
         {}},
        {"category screen",
         back_office<&IMS::category>,
         {"Enter Category Name", "Manage Product Category"},
         {"Category picture 1", "Category picture 2", "Category picture 3"}},
        {"employee screen",
         back_office<&IMS::employee>,
         {"Search by", "Search text", "Emp ID", "Gender", "Contact", "Name", "D.O.B", "D.O.J",
          "Email", "Password", "User Type", "Address", "Salary", "Employee Details"},
         {}},
        {"supplier screen",
         back_office<&IMS::supplier>,
         {"Search Invoice No.", "Invoice No.", "Name", "Contact", "Description",
          "Supplier Details"},
         {}},
        {"product screen",
         back_office<&IMS::product>,
         {"Category", "Supplier", "Name", "Price", "Quantity", "Status", "Search by", "Search text",
          "Manage Product Details"},
         {}},
        {"bill viewer",
         back_office<&IMS::sales>,
         {"Invoice No.", "Bill files", "Customer Bill Area"},
         {"Bill viewer picture"}},
        {"takings window",
         back_office<&IMS::takings>,
         {"From", "To", "Takings per day", "Products sold"},
         {"Takings chart"}},
    };
    return cases;
}

}  // namespace

class AccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void every_field_is_named_after_its_label_data();
    void every_field_is_named_after_its_label();
    void a_dialog_is_named_by_its_title_and_texts();
    void a_read_only_field_refuses_text_set_by_assistive_technology();
};

void AccessibleTest::every_field_is_named_after_its_label_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < window_cases().size(); ++i) QTest::newRow(window_cases()[i].name) << i;
}

void AccessibleTest::every_field_is_named_after_its_label() {
    QFETCH(int, index);
    const WindowCase& c = window_cases()[index];
    ShopFolder shop;
    shop.add_product("Basmati Rice", "12.50", "40");  // a table with a row in it
    QPointer<QWidget> owner =
        ims::kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"));
    QPointer<QWidget> window = c.open(owner);
    QVERIFY(window);
    const Walk w = walk(window);
    if (!w.problems.isEmpty()) qWarning().noquote() << w.problems.join(QLatin1Char('\n'));
    QVERIFY(w.problems.isEmpty());
    QCOMPARE(w.field_names, c.field_names);
    QCOMPARE(w.picture_names, c.picture_names);
    delete window.data();
    delete owner.data();
}

void AccessibleTest::a_dialog_is_named_by_its_title_and_texts() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> owner =
        ims::kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"));
    ims::kit::set_dialog_seam(nullptr);  // the real message boxes
    Walk seen;
    bool found = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        found = true;
        seen = walk(dialog);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog);
        QStringList names;
        std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* i) {
            if (i->role() == QAccessible::StaticText || i->role() == QAccessible::PushButton)
                names << i->text(QAccessible::Name);
            for (int k = 0; k < i->childCount(); ++k)
                if (QAccessibleInterface* child = i->child(k)) collect(child);
        };
        collect(iface);
        seen.field_names = names;
        dialog->close();
    });
    ims::kit::error(owner, QStringLiteral("Error"), QStringLiteral("All fields are required"));
    ims::kit::set_dialog_seam(&shop.dialogs);
    QVERIFY(found);
    QVERIFY2(seen.problems.isEmpty(), qPrintable(seen.problems.join(QLatin1Char('\n'))));
    QVERIFY(seen.field_names.contains(QStringLiteral("All fields are required")));
    QVERIFY(seen.field_names.contains(QStringLiteral("OK")));
    delete owner.data();
}

QTEST_MAIN(AccessibleTest)
// What assistive technology sets as a field's value goes where typing goes: nowhere in a
// read-only field, which still reads, selects and moves through its text.
void AccessibleTest::a_read_only_field_refuses_text_set_by_assistive_technology() {
    ShopFolder shop;
    QPointer<QWidget> owner =
        ims::kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"));
    QWidget* till_root = billing_window(owner);
    auto* till = till_root->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(till);
    till->var_pname.set("Basmati Rice");
    QWidget* store_root = back_office<&IMS::store>(owner);
    auto* store = store_root->findChild<storeClass*>();
    QVERIFY(store);
    store->var_store_id.set("7");

    const auto refuses = [](QLineEdit* field, const QString& before) {
        QVERIFY(field->isReadOnly());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
        QVERIFY(iface);
        QVERIFY(iface->state().readOnly);
        QCOMPARE(iface->text(QAccessible::Value), before);
        iface->setText(QAccessible::Value, QStringLiteral("Free lunch"));
        QCOMPARE(field->text(), before);
        QCOMPARE(iface->text(QAccessible::Value), before);
        QVERIFY(!iface->editableTextInterface());
        // Still a text to read through, and select in, as Qt's own line edit is.
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), before.size());
        QCOMPARE(text->text(0, 3), before.left(3));
        text->setSelection(0, 1, 3);
        QCOMPARE(field->selectedText(), before.mid(1, 2));
        QCOMPARE(field->text(), before);
    };
    refuses(till->var_pname.widget(), QStringLiteral("Basmati Rice"));
    refuses(store->var_store_id.widget(), QStringLiteral("7"));
    // The calculator's display refuses it too, through its own interface.
    {
        till->var_cal_input.set("12");
        QAccessibleInterface* iface =
            QAccessible::queryAccessibleInterface(till->var_cal_input.widget());
        QVERIFY(iface);
        iface->setText(QAccessible::Value, QStringLiteral("99"));
        QCOMPARE(till->var_cal_input.get(), std::string("12"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("12"));
    }
    // A field that takes typing takes it from there as well.
    QLineEdit* name = till->var_cname.widget();
    QVERIFY(!name->isReadOnly());
    QAccessible::queryAccessibleInterface(name)->setText(QAccessible::Value,
                                                         QStringLiteral("Alice"));
    QCOMPARE(name->text(), QStringLiteral("Alice"));
    delete owner.data();
}

#include "test_accessible.moc"
