// A till over a long day: what each sale leaves behind must not add up. A line edit keeps every
// character typed into it and deleted from it for undo until the program sets its text, so the
// fields a cashier types over at every sale (the customer's name and contact, the search) drop
// that history once the sale is made. Counted, not timed: after every bill the fields have
// nothing to undo, whatever was typed before.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "kit/form.h"
#include "pos/billing.h"
#include "support/screens.h"
#include "support/shop.h"

using namespace ims;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::ShopFolder;
using ims::test::Till;
using ims::test::type_into;

class TillDayTest : public QObject {
    Q_OBJECT
private slots:
    // Each customer typed over the last one, never a Clear All between: after every made
    // sale the fields hold what was typed and nothing to undo.
    void sales_keep_no_typing() {
        ShopFolder folder;
        const std::string pid = folder.add_product("Rice", "12.50", "100000");
        Till till;
        QLineEdit* name = till.bill->var_cname.widget();
        QLineEdit* contact = till.bill->var_contact.widget();
        QLineEdit* search = till.bill->var_search.widget();
        for (int i = 1; i <= 40; ++i) {
            const QString who = QStringLiteral("Customer %1").arg(i);
            const QString phone = QStringLiteral("0300%1").arg(i, 7, 10, QLatin1Char('0'));
            type_into(search, QStringLiteral("Ri"));
            till.sell(pid, QStringLiteral("1"));
            till.customer(who, phone);
            QVERIFY(name->isUndoAvailable());
            folder.dialogs.clear();
            till.generate();
            expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Saved",
                              "Bill have been generated/Save in Backend");
            QCOMPARE(name->text(), who);
            QCOMPARE(contact->text(), phone);
            QCOMPARE(search->text(), QStringLiteral("Ri"));
            QVERIFY(till.area().find("Customer Name: " + who.toStdString()) != std::string::npos);
            for (QLineEdit* field : {name, contact, search}) {
                QVERIFY(!field->isUndoAvailable());
                QVERIFY(!field->isRedoAvailable());
            }
        }
        // Undo in a field after the sale changes nothing.
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(name->text(), QStringLiteral("Customer 40"));
        QCOMPARE(till.bill->var_cname.get(), std::string("Customer 40"));
    }

    // A bill that is not made keeps the typing: nothing was sold.
    void refused_bill_keeps_typing() {
        ShopFolder folder;
        const std::string pid = folder.add_product("Rice", "12.50", "100");
        Till till;
        till.sell(pid, QStringLiteral("1"));
        type_into(till.bill->var_cname, QStringLiteral("Alice"));
        till.generate();
        expect_last_dialog(folder.dialogs, till.root, DialogCall::Error, "Error",
                           "Customer Details are required");
        QVERIFY(till.bill->var_cname.widget()->isUndoAvailable());
    }

    // The field keeps its text, its cursor or selection (with the cursor at the same end), and
    // its modified flag.
    void forget_typing_keeps_the_field() {
        QLineEdit field;
        field.show();
        QTest::keyClicks(&field, QStringLiteral("abcdef"));
        QVERIFY(field.isUndoAvailable());
        QVERIFY(field.isModified());
        field.setCursorPosition(2);
        kit::forget_typing(&field);
        QCOMPARE(field.text(), QStringLiteral("abcdef"));
        QCOMPARE(field.cursorPosition(), 2);
        QVERIFY(field.isModified());
        QVERIFY(!field.isUndoAvailable());

        QTest::keyClicks(&field, QStringLiteral("x"));
        field.setSelection(5, -3);  // from 5 back to 2: the cursor at 2
        kit::forget_typing(&field);
        QCOMPARE(field.text(), QStringLiteral("abxcdef"));
        QCOMPARE(field.selectionStart(), 2);
        QCOMPARE(field.selectionLength(), 3);
        QCOMPARE(field.cursorPosition(), 2);
        QVERIFY(!field.isUndoAvailable());

        QTest::keyClick(&field, Qt::Key_End);
        QTest::keyClicks(&field, QStringLiteral("y"));
        field.setSelection(1, 2);  // the cursor at 3
        field.setModified(false);
        kit::forget_typing(&field);
        QCOMPARE(field.selectionStart(), 1);
        QCOMPARE(field.selectionLength(), 2);
        QCOMPARE(field.cursorPosition(), 3);
        QVERIFY(!field.isModified());
        QVERIFY(!field.isUndoAvailable());
    }
};

IMS_TEST_MAIN_ON_BOTH_ENGINES(TillDayTest)
#include "test_till_day.moc"
