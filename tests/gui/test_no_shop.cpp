// The no-shop window: its checks of the two passwords, the store's details it asks, making a new
// shop as ims-setup does, the refusals shown as they come, and Quit.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/passwords.h"
#include "data/shop.h"
#include "shell/no_shop.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::flush_deletes;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

// One no-shop window on a folder, deleted at the end of the test unless it closed itself.
struct Window {
    // The test program's folder stands for the program's: the pictures are found from it as
    // from an installed or built ims.
    explicit Window(const QString& folder,
                    const QString& program_folder = QCoreApplication::applicationDirPath()) {
        w = start_no_shop_window(folder, program_folder, [this] { ++made; });
        root = w->root;
    }
    ~Window() { delete root.data(); }
    void fill(const QString& first, const QString& again) const {
        type_into(w->password, first);
        type_into(w->password_again, again);
    }
    NoShopWindow* w;
    QPointer<QWidget> root;
    int made = 0;
};

// The store row and the footer of the shop made in the folder, read back as the program reads
// them when it starts there.
struct MadeDetails {
    std::string name, address, web, email;
};
MadeDetails made_details(const QString& folder) {
    const ims::Shop shop(QFile::encodeName(folder).toStdString());
    ims::Connection db = shop.open();
    const std::vector<ims::Row> rows = db.query("SELECT store_name, address FROM storeinfo");
    if (rows.size() != 1) return {};
    return {rows[0].at(0), rows[0].at(1), shop.settings().web_address,
            shop.settings().support_email};
}

QString admin_pass(const QString& folder) {
    SQLite::Database db(QDir(folder).filePath("ims.db").toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT pass FROM employee WHERE eid = '1001' AND utype = 'Admin'");
    return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QString();
}

}  // namespace

class NoShopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ims::init_crypto();
        unsetenv("IMS_ASSETS");
    }
    void what_holds_a_shop();
    void passwords_are_checked_before_anything_is_made();
    void makes_the_shop_and_starts_as_usual();
    void the_store_details_go_to_the_store_row_and_the_footer();
    void empty_store_fields_take_the_defaults_they_show();
    void a_password_of_seven_characters_is_refused();
    void settings_already_in_the_folder_keep_their_footer();
    void the_refusal_is_shown();
    void quit_closes_and_makes_nothing();
};

void NoShopTest::what_holds_a_shop() {
    ShopFolder shop(ShopFolder::Empty);
    const QDir dir(shop.path());
    QVERIFY(!holds_shop(shop.file("missing")));
    QVERIFY(!holds_shop(shop.path()));
    QFile empty(shop.file("ims.db"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QVERIFY2(!holds_shop(shop.path()), "the empty file a till leaves where there was no shop");
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.write("SQLite format 3");
    empty.close();
    QVERIFY(holds_shop(shop.path()));
    QVERIFY(dir.mkpath("other/ims.db"));  // something is there: not a place for a new shop
    QVERIFY(holds_shop(shop.file("other")));
    // A till's folder of a shop on a database server: no ims.db, its ims.ini names the server.
    QVERIFY(dir.mkpath("till2"));
    QVERIFY(ims::test::write_bytes(
        shop.file("till2/ims.ini"),
        "[print]\ncommand=lp\n\n[database]\nserver=\"host=db dbname=shop\"\n"));
    QVERIFY(holds_shop(shop.file("till2")));
    QVERIFY(ims::test::write_bytes(shop.file("till2/ims.ini"), "[database]\nserver=\n"));
    QVERIFY(!holds_shop(shop.file("till2")));
}

void NoShopTest::passwords_are_checked_before_anything_is_made() {
    ShopFolder shop(ShopFolder::Empty);
    const QString folder = shop.file("new");
    Window win(folder);
    QCOMPARE(win.root->windowTitle(), QString("New Shop"));
    QCOMPARE(win.w->txt_folder->text(), folder);
    QVERIFY(win.w->txt_folder->isReadOnly());
    QCOMPARE(win.w->password.widget()->echoMode(), QLineEdit::Password);
    QCOMPARE(win.w->password_again.widget()->echoMode(), QLineEdit::Password);

    const struct {
        QString first, again, answer;
    } cases[] = {
        {"", "", "The password must not be empty"},
        {"", "tea", "The password must not be empty"},
        {"tea", "", "The two passwords differ"},
        {"tea", "Tea", "The two passwords differ"},
    };
    for (const auto& c : cases) {
        shop.dialogs.clear();
        win.fill(c.first, c.again);
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        QCOMPARE(shop.dialogs.calls.size(), size_t(1));
        const DialogCall call = shop.dialogs.last();
        QCOMPARE(call.kind, DialogCall::Error);
        QCOMPARE(call.title, QString("Error"));
        QCOMPARE(call.text, c.answer);
        QCOMPARE(call.owner, win.root.data());
        QVERIFY2(!QFile::exists(folder), qPrintable(c.first + " / " + c.again));
        QCOMPARE(win.made, 0);
        QVERIFY(win.root->isVisible());
        // What was typed stays, as in the login window.
        QCOMPARE(win.w->password_again.widget()->text(), c.again);
    }
}

void NoShopTest::makes_the_shop_and_starts_as_usual() {
    ShopFolder shop(ShopFolder::Empty);
    // A folder that is not there yet, and one holding the empty file a till leaves behind.
    QVERIFY(QDir(shop.path()).mkdir("left"));
    QFile left(shop.file("left/ims.db"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    for (const QString& folder : {shop.file("new shop"), shop.file("left")}) {
        shop.dialogs.clear();
        Window win(folder);
        win.fill("Marmalade 7", "Marmalade 7");
        QTest::keyClick(win.w->password_again.widget(), Qt::Key_Return);  // Enter makes it too
        QCOMPARE(shop.dialogs.calls.size(), size_t(1));
        const DialogCall call = shop.dialogs.last();
        QCOMPARE(call.kind, DialogCall::Info);
        QCOMPARE(call.title, QString("Success"));
        QCOMPARE(
            call.text,
            QString("The new shop is ready. Log in with the ID 1001 and the password you chose."));
        QCOMPARE(win.made, 1);
        QVERIFY(holds_shop(folder));
        QVERIFY(ims::check_password("Marmalade 7", admin_pass(folder).toStdString()));
        for (const char* part : {"bill", "images/catlogin.jpg", "ims.ini"})
            QVERIFY2(QFile::exists(QDir(folder).filePath(part)), part);
        QVERIFY(win.w->password.get().empty());
        flush_deletes();
        QVERIFY(win.root.isNull());
    }
}

void NoShopTest::the_store_details_go_to_the_store_row_and_the_footer() {
    ShopFolder shop(ShopFolder::Empty);
    const QString folder = shop.file("new");
    Window win(folder);
    // Each field is named by its label, and reached by Tab after the passwords.
    QCOMPARE(win.w->store_name.widget()->accessibleName(), QString("Store Name"));
    QCOMPARE(win.w->txt_address->accessibleName(), QString("Store Address"));
    QCOMPARE(win.w->web.widget()->accessibleName(), QString("Web Address (footer)"));
    QCOMPARE(win.w->email.widget()->accessibleName(), QString("Email (footer)"));
    QCOMPARE(win.w->password_again.widget()->nextInFocusChain(), win.w->store_name.widget());
    QVERIFY(win.w->txt_address->tabChangesFocus());

    win.fill("Marmalade 7", "Marmalade 7");
    type_into(win.w->store_name, QString::fromUtf8("Crème & Crumb, \"Ltd\""));
    ims::test::type_into(win.w->txt_address, QString::fromUtf8("4 Mill Lane\nHebden Brück"));
    // Commas, a leading '@' and quotes: what QSettings writes in quotes or escapes.
    type_into(win.w->web, QStringLiteral("crumb.example.org, since 1998"));
    type_into(win.w->email, QStringLiteral("@\"tills\"@crumb.example.org"));
    QTest::keyClick(win.w->email.widget(), Qt::Key_Return);  // Enter here makes it too
    QCOMPARE(shop.dialogs.last().kind, DialogCall::Info);
    QCOMPARE(win.made, 1);

    const MadeDetails made = made_details(folder);
    QCOMPARE(made.name, std::string("Crème & Crumb, \"Ltd\""));
    QCOMPARE(made.address, std::string("4 Mill Lane\nHebden Brück\n"));
    QCOMPARE(made.web, std::string("crumb.example.org, since 1998"));
    QCOMPARE(made.email, std::string("@\"tills\"@crumb.example.org"));
    QVERIFY(ims::check_password("Marmalade 7", admin_pass(folder).toStdString()));
}

void NoShopTest::empty_store_fields_take_the_defaults_they_show() {
    ShopFolder shop(ShopFolder::Empty);
    const QString folder = shop.file("new");
    Window win(folder);
    const ims::ShopSettings defaults;
    QCOMPARE(win.w->store_name.widget()->placeholderText(), QString("My Shop"));
    QCOMPARE(win.w->txt_address->placeholderText(), QString("1 Main Street\nYour Town"));
    QCOMPARE(win.w->web.widget()->placeholderText(), QString::fromStdString(defaults.web_address));
    QCOMPARE(win.w->email.widget()->placeholderText(),
             QString::fromStdString(defaults.support_email));
    QVERIFY(win.w->store_name.get().empty());
    QVERIFY(win.w->txt_address->toPlainText().isEmpty());

    win.fill("Marmalade 7", "Marmalade 7");
    QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
    QCOMPARE(shop.dialogs.last().kind, DialogCall::Info);
    const MadeDetails made = made_details(folder);
    QCOMPARE(made.name, std::string("My Shop"));
    QCOMPARE(made.address, std::string("1 Main Street\nYour Town\n"));
    QCOMPARE(made.web, defaults.web_address);
    QCOMPARE(made.email, defaults.support_email);
}

void NoShopTest::a_password_of_seven_characters_is_refused() {
    ShopFolder shop(ShopFolder::Empty);
    const QString folder = shop.file("new");
    // Characters, not bytes: "Café au" is seven of them in eight bytes.
    for (const QString& seven : {QStringLiteral("Oolong7"), QString::fromUtf8("Café au")}) {
        shop.dialogs.clear();
        Window win(folder);
        type_into(win.w->store_name, QStringLiteral("Tea Rooms"));
        win.fill(seven, seven);
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        QCOMPARE(shop.dialogs.calls.size(), size_t(1));
        QCOMPARE(shop.dialogs.last().kind, DialogCall::Error);
        QCOMPARE(shop.dialogs.last().title, QString("Error"));
        QCOMPARE(shop.dialogs.last().text, QString("The password must be at least 8 characters"));
        QVERIFY(!QFile::exists(folder));
        QCOMPARE(win.made, 0);
        QVERIFY(win.root->isVisible());
    }
    // Eight will do.
    Window win(folder);
    win.fill(QString::fromUtf8("Café au!"), QString::fromUtf8("Café au!"));
    QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
    QCOMPARE(shop.dialogs.last().kind, DialogCall::Info);
    QVERIFY(ims::check_password("Café au!", admin_pass(folder).toStdString()));
}

void NoShopTest::settings_already_in_the_folder_keep_their_footer() {
    // A folder with its own ims.ini keeps it: its footer is what the empty fields show and take,
    // and other lines typed are refused before anything is made.
    ShopFolder shop(ShopFolder::Empty);
    const QString folder = shop.file("own");
    QVERIFY(QDir(shop.path()).mkdir("own"));
    const QByteArray own = "[footer]\nweb=tea.example.net\nemail=pot@tea.example.net\n";
    QVERIFY(ims::test::write_bytes(shop.file("own/ims.ini"), own));
    {
        Window win(folder);
        QCOMPARE(win.w->web.widget()->placeholderText(), QString("tea.example.net"));
        QCOMPARE(win.w->email.widget()->placeholderText(), QString("pot@tea.example.net"));
        win.fill("Marmalade 7", "Marmalade 7");
        type_into(win.w->web, QStringLiteral("other.example.net"));
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        QCOMPARE(shop.dialogs.last().kind, DialogCall::Error);
        QVERIFY2(shop.dialogs.last().text.startsWith(
                     QStringLiteral("The shop could not be made: %1 is already there")
                         .arg(shop.file("own/ims.ini"))),
                 qPrintable(shop.dialogs.last().text));
        QVERIFY(!QFile::exists(shop.file("own/ims.db")));
        QCOMPARE(win.made, 0);
    }
    Window win(folder);
    win.fill("Marmalade 7", "Marmalade 7");
    type_into(win.w->web, QStringLiteral("tea.example.net"));  // the same as its own: taken
    QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
    QCOMPARE(shop.dialogs.last().kind, DialogCall::Info);
    QFile ini(shop.file("own/ims.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), own);
    QCOMPARE(made_details(folder).email, std::string("pot@tea.example.net"));
}

void NoShopTest::the_refusal_is_shown() {
    ShopFolder shop(ShopFolder::Empty);
    QFile file(shop.file("a file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
    file.close();
    {
        Window win(shop.file("a file"));
        win.fill("Greengage 5", "Greengage 5");
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        const DialogCall call = shop.dialogs.last();
        QCOMPARE(call.kind, DialogCall::Error);
        QCOMPARE(call.text, QString("The shop could not be made: %1 exists and is not a folder")
                                .arg(shop.file("a file")));
        QCOMPARE(win.made, 0);
        QVERIFY(win.root->isVisible());
    }
    {
        // Pictures nowhere to be found: said so, and nothing is made.
        setenv("IMS_ASSETS", shop.file("no-such-pictures").toLocal8Bit().constData(), 1);
        Window win(shop.file("new"));
        win.fill("Greengage 5", "Greengage 5");
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        unsetenv("IMS_ASSETS");
        QCOMPARE(shop.dialogs.last().text,
                 QString("The shop could not be made: IMS_ASSETS names no folder: ") +
                     shop.file("no-such-pictures"));
        QVERIFY(!QFile::exists(shop.file("new")));
        QCOMPARE(win.made, 0);
    }
    {
        // Found beside the program, as in an install moved elsewhere: PREFIX/bin and
        // PREFIX/share/ims/images.
        const QDir dir(shop.path());
        QVERIFY(dir.mkpath("moved/bin"));
        QVERIFY(dir.mkpath("moved/share/ims/images"));
        for (const char* name : {"catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg",
                                 "kitten.jpg", "kitten2.jpg"})
            QVERIFY(ims::test::write_bytes(shop.file(QString("moved/share/ims/images/") + name),
                                           QByteArray("moved ") + name));
        Window win(shop.file("beside"), shop.file("moved/bin"));
        win.fill("Greengage 5", "Greengage 5");
        QTest::mouseClick(win.w->btn_make, Qt::LeftButton);
        QCOMPARE(shop.dialogs.last().kind, DialogCall::Info);
        QCOMPARE(win.made, 1);
        QFile cat(shop.file("beside/images/cat.jpg"));
        QVERIFY(cat.open(QIODevice::ReadOnly));
        QCOMPARE(cat.readAll(), QByteArray("moved cat.jpg"));
    }
}

void NoShopTest::quit_closes_and_makes_nothing() {
    ShopFolder shop(ShopFolder::Empty);
    Window win(shop.file("new"));
    win.fill("Greengage 5", "Greengage 5");
    QTest::mouseClick(win.w->btn_quit, Qt::LeftButton);
    flush_deletes();
    QVERIFY(win.root.isNull());
    QCOMPARE(win.made, 0);
    QVERIFY(!QFile::exists(shop.file("new")));
    QVERIFY(shop.dialogs.calls.empty());
}

QTEST_MAIN(NoShopTest)
#include "test_no_shop.moc"
