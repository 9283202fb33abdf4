#pragma once
// Shared pieces of the window tests.
//
// ShopFolder: a temporary shop folder (the five tables, one store row, the pictures, bill/),
// made the working directory for the test's lifetime and removed afterwards, and the ims::Shop
// the program would work in there. It also installs a DialogRecorder, a fixed clock and a
// steady clock that moves only when told, and restores all three when it goes.
//
// Till: a billing window on the current folder's shop, with the steps a cashier takes in it.

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/db.h"
#include "data/shop.h"
#include "data/sqlite.h"
#include "kit/dialogs.h"
#include "kit/form.h"

class BillClass;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace ims::test {

struct DialogCall {
    enum Kind { Error, Info, Confirm } kind;
    QWidget* owner;
    QString title;
    QString text;
};

// Logs every dialog; confirmations take the next scripted answer (No when none is left).
class DialogRecorder : public kit::DialogSeam {
public:
    void error(QWidget* owner, const QString& title, const QString& text) override;
    void info(QWidget* owner, const QString& title, const QString& text) override;
    bool confirm(QWidget* owner, const QString& text) override;

    std::vector<DialogCall> calls;
    std::deque<bool> answers;

    void clear() { calls.clear(); }
    // The last call, or a call with an empty title and text when there was none.
    DialogCall last() const;
};

class ShopFolder {
public:
    enum Contents { Empty, Pictures, Full };  // Full: tables, store row, pictures, bill/
    // Where a Full folder's tables are: ims.db, or a fresh database on the private test server,
    // which the folder's shop() then names.
    enum class Where { file, server };

    explicit ShopFolder(Contents contents = Full, Where where = default_where());

    // Where a Full folder's tables are when the test does not say: ims.db, or the server
    // while run_on_both_engines (below) runs a suite the second time.
    static Where& default_where();
    ~ShopFolder();
    ShopFolder(const ShopFolder&) = delete;
    ShopFolder& operator=(const ShopFolder&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    // The shop the windows work in: the working directory, with the default settings (none
    // written yet) and the folder's database.
    const Shop& shop() const { return shop_; }
    // Reads the folder's ims.ini into shop() as a program started now would, the database
    // still the folder's. Windows already open on shop() see the new settings wherever they
    // read them from then on.
    void reread_settings();
    // The shop of the innermost ShopFolder alive, which the window fixtures below open on when
    // given none. Fails the test (throws) when there is none.
    static const Shop& current_shop();

    // A connection to the folder's database, as the program opens one.
    Connection connection() const;
    bool on_server() const { return !place_.server.empty(); }
    const DatabasePlace& place() const { return place_; }
    // Direct access for arranging and checking the database: db() on ims.db only; exec() runs
    // one statement on a server, several on ims.db.
    SQLite::Database db() const;
    void exec(const std::string& sql) const;
    std::vector<Row> rows(const std::string& sql) const;

    // What the folder's engine answers for a table that is not there, and for a statement that
    // waited 5 s for a lock held elsewhere.
    std::string missing_table(const std::string& table) const;
    std::string lock_wait_failure() const;
    // What ends a SELECT of whole rows so they come in the order the screens list them.
    std::string in_order() const;
    // Another program's connection that holds the write lock until it runs ROLLBACK: reading
    // still works, every write waits (ims.db: BEGIN IMMEDIATE; a server: every table locked
    // in EXCLUSIVE mode).
    Connection hold_write_lock() const;
    // Makes the database refuse every update of the product of that name with the message, as
    // a trigger another program set up would; and allows them again.
    void refuse_product_updates(const std::string& name, const std::string& message) const;
    void allow_product_updates() const;

    // Adds a row given as the values of its table's columns in order, the integer key left out.
    void add_row(Table table, const Row& values) const;
    // Adds an account (pass stored exactly as given) and a product; returns the new pid text.
    void add_employee(const std::string& eid, const std::string& pass, const std::string& utype);
    std::string add_product(const std::string& name, const std::string& price,
                            const std::string& qty, const std::string& status = "Active");
    // Changes a product's qty as another program would meanwhile.
    void set_stock(const std::string& pid, const std::string& qty) const;
    // qty and status of one product as the database holds them; {"<gone>"} when there is none.
    Row stock_of(const std::string& pid) const;

    DialogRecorder dialogs;
    LocalTime clock{2024, 3, 5, 14, 7, 9};        // what ims::now() answers while the folder lives
    SteadyTime steady{std::chrono::hours(1000)};  // what ims::steady_now() answers
    // Moves the steady clock on, as a person who waits that long: say, out of a login's wait.
    void pass_time(std::chrono::milliseconds time) { steady += time; }

private:
    QTemporaryDir dir_;
    QString previous_dir_;
    DatabasePlace place_;
    Shop shop_{std::filesystem::path(), ShopSettings{}};
    ShopFolder* outer_ = nullptr;  // the ShopFolder current before this one
};

// Points the platform's temporary folder (TMPDIR) at a folder of that name inside the shop
// folder while it lives, so that what printing leaves behind stays inside the test's folder.
class TempFolderInShop {
public:
    explicit TempFolderInShop(const ShopFolder& folder,
                              const QString& name = QStringLiteral("tmp"));
    ~TempFolderInShop();
    TempFolderInShop(const TempFolderInShop&) = delete;
    TempFolderInShop& operator=(const TempFolderInShop&) = delete;
    QString path() const { return path_; }

private:
    QByteArray previous_;
    QString path_;
};

// Collects everything written to one of the process's output streams while it lives (the
// diagnostic lines of the silent abandon on standard error, the bill viewer's file names on
// standard output); text() ends the capture.
class OutputCapture {
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    QString text();

private:
    void restore();
    QTemporaryFile file_;
    int fd_;
    int saved_ = -1;
};

struct StderrCapture : OutputCapture {
    StderrCapture() : OutputCapture(2) {}
};
struct StdoutCapture : OutputCapture {
    StdoutCapture() : OutputCapture(1) {}
};

// Runs a Qt Test suite on ims.db, then once more with the tables of every Full ShopFolder on
// the private test server: the suite's cases must come out the same on both engines.
int run_on_both_engines(QObject& suite, int argc, char** argv);

// Copies the pictures from assets/images into dir/images.
void copy_pictures(const QString& dir);

// Runs the deletions that closing windows posted, as the event loop would after a click.
void flush_deletes();

// Hands the real message box to act once it shows: the call runs when the event loop next
// runs, which is inside the box's own loop. Nothing happens when no message box is showing
// then; the call is dropped when scope goes first.
void on_message_box(QObject* scope, std::function<void(QMessageBox*)> act);

// Replaces a field's text by keyboard: select all, delete, then the text key by key. QTest maps
// only ASCII to keys; other characters arrive as the text of a key event.
void type_into(QLineEdit* field, const QString& text);
void type_into(const kit::TextVar& var, const QString& text);

// One billing window, opened the way a login opens it (a main-size window holding a
// BillClass) on the given shop or the current ShopFolder's, deleted at the end of the test unless
// it closed itself.
struct Till {
    Till();
    explicit Till(const Shop& shop);
    ~Till();
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    QPointer<QWidget> root;
    BillClass* bill;

    // Clicks the product's row in the product table; fails the test when it is not listed.
    void pick(const std::string& pid);
    // Picks a product, types the quantity and presses "Add | Update Cart".
    void sell(const std::string& pid, const QString& qty);
    void customer(const QString& name, const QString& contact);
    void generate();
    void print();
    std::string area() const;  // the bill area's value

    // The pocket calculator: its display, and its keys (the buttons beside the display).
    // shown() is the display's whole value; when the field does not hold just that (a long
    // value holds its end, a long result its start: see DisplayVar), it says what the field holds
    // instead, so that a comparison fails.
    QLineEdit* display() const;
    QString shown() const;
    QPushButton* key(QChar text) const;
    // Presses the keys one after the other with the mouse.
    void press(const QString& keys) const;
};

}  // namespace ims::test

// As QTEST_MAIN, with the suite run on both engines.
#define IMS_TEST_MAIN_ON_BOTH_ENGINES(TestObject)              \
    int main(int argc, char** argv) {                          \
        QApplication app(argc, argv);                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);               \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return ims::test::run_on_both_engines(tc, argc, argv); \
    }
