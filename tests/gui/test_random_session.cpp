// A long random session: the real windows, offscreen, driven by a seeded sequence of actions
// (hostile texts typed or pasted into any field, clicks on rows, empty table space and any
// button, dialogs answered at random, windows closed under their dialogs, logins, logouts).
// After every step the invariants hold: nothing escaped or crashed, no warnings about deleted
// objects, the database is sound with its five tables, the bill files only ever grow in number
// and none changes, the stock is what the sales predict, and no secret reaches the output.
//
//   IMS_SESSION_SEED=n   replays the session of that seed (printed on failure)
//   IMS_SESSION_STEPS=n  runs that many steps
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmpxx.h>
#include "admin/dashboard.h"
#include "admin/product.h"

#include "data/numbers.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "kit/form.h"
#include "kit/guard.h"
#include "kit/record_table.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/shop.h"

using ims::Row;
using ims::test::DialogRecorder;
using ims::test::flush_deletes;
using ims::test::LoginWindow;
using ims::test::ShopFolder;

namespace {

const std::string kRule = "======================================";

// ---- the hostile texts ---------------------------------------------------------------------

QStringList hostile_texts() {
    QStringList t = {
        "",
        " ",
        "   ",
        "'",
        "\"",
        "''",
        "%",
        "_",
        "%_%",
        "' OR 1=1 --",
        "\"; DROP TABLE product; --",
        "'); DELETE FROM employee; --",
        "<b>rich</b>",
        "<a href=x>link</a>",
        "<img src=x onerror=alert(1)>",
        "\t",
        "a\tb",
        "\r",
        "\n",
        "line\r\nbreak\n",
        QString::fromUtf8("caf\xc3\xa9 \xc3\xbc \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"),
        QString::fromUtf8("\xe2\x80\xa8\xe2\x80\xa9"),
        QString::fromUtf8("\xd9\xa3\xef\xbc\x95"),  // digits that are not ASCII digits
        QString::fromUtf8("\x01\x02\x1b[31m\x7f"),
        QString(QChar(0)) + "nul",
        QString(10000, 'x'),
        QString(10000, '9'),
        "+5",
        "-3",
        "1e3",
        "1E-2",
        "007",
        "000",
        "-0",
        "2.5",
        " 7 ",
        "0x10",
        "123456789012345678901234567890",
        "-123456789012345678901234567890",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "inf",
        "nan",
        "1,5",
        "1",
        "2",
        "0",
        "12.50",
    };
    return t;
}

// ---- Qt's warnings --------------------------------------------------------------------------

QStringList* qt_warnings = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // Warnings about objects and widgets (deleted, in the wrong state) are what a window closing
    // at the wrong moment leaves; picture and font notes are not ours to judge here.
    if (qt_warnings &&
        (text.contains(QLatin1String("QWidget")) || text.contains(QLatin1String("QObject"))))
        qt_warnings->append(text);
}

// ---- the dialogs: recorded, answered at random, sometimes outlived by their window ----------

class SessionDialogs : public DialogRecorder {
public:
    std::mt19937_64* rng = nullptr;
    int closed_under_dialog = 0;

    void error(QWidget* owner, const QString& title, const QString& text) override {
        DialogRecorder::error(owner, title, text);
        maybe_close(owner);
    }
    void info(QWidget* owner, const QString& title, const QString& text) override {
        DialogRecorder::info(owner, title, text);
        maybe_close(owner);
    }
    bool confirm(QWidget* owner, const QString& text) override {
        answers.push_back((*rng)() % 2 == 0);
        const bool answer = DialogRecorder::confirm(owner, text);
        return !maybe_close(owner) && answer;  // a box closed by its window's end is a No
    }

private:
    // The window is closed (Logout, its owner closing) while its dialog is up. A modal box's
    // own event loop runs the deferred delete of the closed window at once, so the window is
    // gone when the dialog returns; as the production dialogs do, the dialog then stops the
    // action (WindowGone) when it runs inside the runners.
    bool maybe_close(QWidget* owner) {
        if (!owner || (*rng)() % 20 != 0) return false;
        ++closed_under_dialog;
        QWidget* window = owner->window();
        window->close();
        delete window;
        if (ims::kit::runner_depth() > 0) throw ims::kit::WindowGone{};
        return true;
    }
};

// ---- the model of the stock -------------------------------------------------------------

struct Stock {
    std::string qty;
    std::string status;
    bool operator==(const Stock&) const = default;
};

// Now and then the disk misbehaves for the length of one step: the bill folder cannot be
// written, a picture is missing (a window opened then is built half-way), or ims.ini is junk
// (read as the program would read it at start, so the step's windows work with what it gives).
class DiskFault {
public:
    DiskFault(ShopFolder& shop, std::mt19937_64& rng) : shop_(shop) {
        if (rng() % 25 != 0) return;
        switch (rng() % 3) {
            case 0:
                what = " (bill folder read-only)";
                ::chmod(path("bill").c_str(), 0555);
                bind_ = std::make_unique<ims::test::PermissionsBind>();
                undo_ = [this] { ::chmod(path("bill").c_str(), 0755); };
                break;
            case 1: {
                static const char* const pictures[] = {"brelvane.png", "menu_im.png", "cat.jpg",
                                                       "kitten.jpg", "kitten2.jpg"};
                const std::string name = pictures[rng() % std::size(pictures)];
                what = " (a picture missing)";
                std::rename(path("images/" + name).c_str(), path(name + ".away").c_str());
                undo_ = [this, name] {
                    std::rename(path(name + ".away").c_str(), path("images/" + name).c_str());
                };
                break;
            }
            default:
                what = " (ims.ini junk)";
                ims::test::write_bytes(
                    shop_.file(QStringLiteral("ims.ini")),
                    QByteArray("[print\n\xff\x00command=\"\n[login]\nnotice=", 30));
                shop_.reread_settings();
                undo_ = [this] {
                    ims::test::write_bytes(shop_.file(QStringLiteral("ims.ini")),
                                           "[print]\ncommand=true\n");
                    shop_.reread_settings();
                };
        }
    }
    ~DiskFault() {
        bind_.reset();
        if (undo_) undo_();
    }
    DiskFault(const DiskFault&) = delete;
    DiskFault& operator=(const DiskFault&) = delete;

    const char* what = "";

private:
    std::string path(const std::string& relative) const {
        return shop_.file(QString::fromStdString(relative)).toStdString();
    }
    ShopFolder& shop_;
    std::unique_ptr<ims::test::PermissionsBind> bind_;
    std::function<void()> undo_;
};

// ---- the session --------------------------------------------------------------------------

struct Account {
    std::string id;
    std::string password;
};

class Session;
void log_in(Session& s, QWidget*, bool good);

struct Action {
    const char* name;
    int weight;
    std::function<void(Session&, QWidget*)> run;
};

// A kind of window: the class of its screen object, and its own actions beside the ones every
// window has. A new screen is one more line in kinds().
struct Kind {
    const char* screen_class;
    std::vector<Action> actions;
};

const std::vector<Kind>& kinds();
const std::vector<Action>& common_actions();

class Session {
public:
    Session(ShopFolder& shop, std::uint64_t seed)
        : shop(shop), seed(seed), rng(seed), texts(hostile_texts()) {}

    ShopFolder& shop;
    std::uint64_t seed;
    std::mt19937_64 rng;
    QStringList texts;
    SessionDialogs dialogs;
    std::unique_ptr<LoginWindow> login;
    std::vector<Account> accounts;
    std::map<std::string, Stock> model;
    std::map<QString, QByteArray> bills;
    std::vector<std::pair<QPointer<QWidget>, QWidget*>> windows;  // and the address it had
    std::set<QWidget*> seen_windows;

    int steps = 0;
    int foreign_files = 0;
    int windows_opened = 0;
    int hostile_typed = 0;
    int crashes = 0;
    int breaks = 0;
    bool generated_this_step = false;
    QString failure;

    std::size_t pick(std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; }
    bool chance(int one_in) { return rng() % static_cast<unsigned>(one_in) == 0; }
    const QString& hostile() { return texts[static_cast<qsizetype>(pick(texts.size()))]; }

    template <class T>
    T* any_of(const QList<T*>& list) {
        if (list.isEmpty()) return nullptr;
        return list[static_cast<qsizetype>(pick(static_cast<std::size_t>(list.size())))];
    }

    // Replaces a field's text: short plain texts are typed key by key, the others pasted.
    void enter(QWidget* field, const QString& text) {
        bool plain = text.size() < 40;
        for (QChar c : text)
            if (c.unicode() < 32 || c.unicode() > 126) plain = false;
        if (auto* line = qobject_cast<QLineEdit*>(field); line && plain && chance(2)) {
            ims::test::type_into(line, text);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

    void type_hostile(QWidget* field) {
        ++hostile_typed;
        enter(field, hostile());
    }

    // The screen class of a window: its direct child QObject with a known kind.
    const Kind* kind_of(QWidget* root) const {
        for (QObject* child : root->children()) {
            for (const Kind& k : kinds())
                if (qstrcmp(child->metaObject()->className(), k.screen_class) == 0) return &k;
        }
        return nullptr;
    }

    void open_login() {
        login = std::make_unique<LoginWindow>();
        track_new_windows();
    }

    // Finds windows opened since the last look (a login, a menu button), walking the windows
    // from the login window down in the order they were made, so a seed replays the same way.
    void track_new_windows() {
        open_windows();  // forgets the windows gone
        if (login && !login->root.isNull()) track_from(login->root.data());
    }
    void track_from(QWidget* window) {
        if (window->isVisible() && !seen_windows.count(window)) {
            seen_windows.insert(window);
            if (auto* bill = window->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly))
                bill->setProperty("session_till", ++tills);
            windows.emplace_back(window, window);
            ++windows_opened;
        }
        for (QObject* child : window->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && w->isWindow()) track_from(w);
        }
    }

    // The windows open now; a window gone frees its address for a new one.
    std::vector<QWidget*> open_windows() {
        std::vector<QWidget*> open;
        for (auto it = windows.begin(); it != windows.end();) {
            if (it->first.isNull()) {
                seen_windows.erase(it->second);
                it = windows.erase(it);
                continue;
            }
            if (it->first->isVisible()) open.push_back(it->first.data());
            ++it;
        }
        return open;
    }

    std::vector<std::string> hashes;  // the accounts' stored values, made once

    void restore_accounts() {
        if (hashes.empty())
            for (const Account& a : accounts) hashes.push_back(ims::hash_password(a.password));
        ims::Connection db = shop.connection();
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            ims::delete_rows(db, ims::Table::employee, "eid", accounts[i].id);
            ims::insert_row(db, ims::Table::employee,
                            ims::in_column_order(
                                ims::Table::employee,
                                {accounts[i].id, "Name", "x@shop.test", "Male", "555", "", "",
                                 hashes[i], i == 0 ? "Admin" : "Employee", "Somewhere\n", "100"}));
        }
    }

    void read_model() {
        for (const Row& row : shop.rows("SELECT pid, qty, status FROM product"))
            model[row[0]] = {row[1], row[2]};
    }

    // ---- the sale as the system's rules predict it --------------------------------------------

    bool bill_folder_writable() const {
        struct stat info {};
        const QByteArray bill = QFile::encodeName(shop.file(QStringLiteral("bill")));
        return ::stat(bill.constData(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
    }

    // What each till's bills wrote, by product id, keyed by the till's own number.
    std::map<int, std::map<std::string, std::string>> written_by;
    int tills = 0;

    // The generate button of a till. Nothing is written when the customer or the cart is
    // missing, or a line's unit price does not read. Otherwise the stock of every line is
    // written at once, as the stock the line captured minus its quantity, unless a product's
    // stored stock is neither what its line captured nor what this till wrote for it last:
    // then nothing at all is written.
    void predict_generate(const BillClass& bill) {
        if (bill.var_cname.get().empty() || bill.var_contact.get().empty()) return;
        if (bill.cart_list.empty()) return;
        // The bill is written before its stock: a bill folder that cannot be written (the
        // disk fault of this step) stops the sale before anything is.
        if (!bill_folder_writable()) return;
        auto& written = written_by[bill.property("session_till").toInt()];
        struct Write {
            std::string pid, captured, qty, status;
        };
        std::vector<Write> writes;
        for (const ims::CartLine& line : bill.cart_list.lines()) {
            const auto stock = ims::read_big_integer_text(line.stock);
            const auto qty = ims::read_big_integer_text(line.qty);
            if (!stock || !qty || !ims::read_real_text(line.price)) return;
            const mpz_class left = *stock - *qty;
            writes.push_back(
                {line.pid, line.stock, left.get_str(), *qty == *stock ? "Inactive" : "Active"});
        }
        for (const Write& w : writes) {
            const auto it = model.find(w.pid);
            if (it == model.end()) continue;  // a product that is gone stays gone
            const auto ours = written.find(w.pid);
            if (it->second.qty != w.captured &&
                (ours == written.end() || it->second.qty != ours->second))
                return;  // changed since it was picked: refused, nothing written
        }
        for (const Write& w : writes) {
            if (auto it = model.find(w.pid); it != model.end()) it->second = {w.qty, w.status};
            written[w.pid] = w.qty;
        }
    }

    // A Save, Update or Delete of the product screen: what the form held is what the database
    // then holds, when the screen said it succeeded; otherwise nothing changes. An Update goes
    // through only while the stock is what the screen loaded (or wrote itself) for the product.
    void product_edit(productClass* screen, QPushButton* button) {
        const std::string pid = screen->var_pid;
        const Stock form{screen->var_qty.get(), screen->var_status.get()};
        const Stock loaded{screen->loaded_stock.qty, screen->loaded_stock.status};
        const auto as_loaded = [&] { return model.count(pid) && model[pid] == loaded; };
        const bool add = button == screen->btn_add;
        const bool update = button == screen->btn_update;
        const std::size_t before = dialogs.calls.size();
        QTest::mouseClick(button, Qt::LeftButton);  // the screen may be gone after this
        const auto said = [&](const char* text) {
            for (std::size_t i = before; i < dialogs.calls.size(); ++i)
                if (dialogs.calls[i].kind == ims::test::DialogCall::Info &&
                    dialogs.calls[i].text == QLatin1String(text))
                    return true;
            return false;
        };
        if (add && said("Product Added Successfully")) {
            std::vector<std::string> added;
            for (const Row& row : shop.rows("SELECT pid FROM product"))
                if (!model.count(row[0])) added.push_back(row[0]);
            if (added.size() != 1)
                broken(QStringLiteral("%1 products added by one Save").arg(added.size()));
            for (const std::string& p : added) model[p] = form;
        } else if (update && said("Product Updated Successfully")) {
            if (!model.count(pid)) broken("a product updated that is not there");
            if (!as_loaded()) broken("an Update put back a stock that changed after the click");
            model[pid] = form;
        } else if (update && as_loaded() && dialogs.calls.size() > before &&
                   dialogs.calls.back().text.startsWith(QLatin1String("Stock of "))) {
            broken("an Update refused though the stock was as loaded");
        } else if (!add && !update && said("Product Deleted Successfully")) {
            model.erase(pid);
        }
    }

    void generate(BillClass* bill) {
        predict_generate(*bill);
        generated_this_step = true;
        QTest::mouseClick(bill->btn_generate, Qt::LeftButton);
    }

    // ---- one step ----------------------------------------------------------------------------

    void step() {
        dialogs.calls.clear();
        generated_this_step = false;
        std::vector<QWidget*> open = open_windows();
        if (open.empty()) {
            open_login();
            open = open_windows();
        }
        // Now and then another program leaves a file in the bill folder that is not one of the
        // till's bills: not UTF-8, or not a bill at all. The viewer must cope; the check knows it.
        if (chance(150)) {
            const QString name = chance(2) ? QStringLiteral("9%1.txt").arg(++foreign_files)
                                           : QStringLiteral("note%1.TXT").arg(++foreign_files);
            const QByteArray bytes("caf\xe9 \xff\x00\x1b[2J\n", 12);
            std::printf("step %d: another program writes bill/%s\n", steps, qPrintable(name));
            ims::test::write_bytes(shop.file(QStringLiteral("bill/") + name), bytes);
            bills[name] = bytes;
            return;
        }
        // Now and then another program changes a product's stock.
        if (chance(40)) {
            auto it = std::next(model.begin(), static_cast<std::ptrdiff_t>(pick(model.size())));
            const std::string qty = std::to_string(static_cast<int>(pick(60)) - 5);
            shop.set_stock(it->first, qty);
            it->second.qty = qty;
            return;
        }
        // With the login window alone, someone logs in; now and then the manager first puts the
        // two accounts back as they were (the employee screen may have changed them).
        if (open.size() == 1 && chance(2)) {
            if (chance(4)) restore_accounts();
            last_action = "log in";
            std::printf("step %d: log in, Login_System\n", steps);
            log_in(*this, open[0], true);
            return;
        }
        // The login window is always there; the others get most of the attention.
        QWidget* window = open[pick(open.size())];
        if (open.size() > 1 && login && window == login->root.data() && !chance(4))
            window = open[1 + pick(open.size() - 1)];
        // A person brings the window to the front before using it; the keyboard goes there.
        window->raise();
        QApplication::setActiveWindow(window);
        const Kind* kind = kind_of(window);
        // Enough windows at once: a menu button would open yet another one.
        if (open.size() > 12 && kind && qstrcmp(kind->screen_class, "IMS") == 0) {
            window->close();
            return;
        }
        std::vector<const Action*> choices;
        int total = 0;
        for (const Action& a : common_actions()) {
            choices.push_back(&a);
            total += a.weight;
        }
        if (kind) {
            for (const Action& a : kind->actions) {
                choices.push_back(&a);
                total += a.weight;
            }
        }
        int roll = static_cast<int>(pick(static_cast<std::size_t>(total)));
        for (const Action* a : choices) {
            if ((roll -= a->weight) < 0) {
                last_action = a->name;
                const DiskFault fault(shop, rng);
                std::printf("step %d: %s, %s%s\n", steps, a->name,
                            kind ? kind->screen_class : "window", fault.what);
                a->run(*this, window);
                break;
            }
        }
        // A few seconds pass between two steps, for the waits after failed logins too.
        const int seconds = static_cast<int>(pick(3));
        shop.pass_time(std::chrono::seconds(seconds));
        shop.clock.second += seconds;
        if (shop.clock.second > 59) {
            shop.clock.second -= 60;
            shop.clock.minute = (shop.clock.minute + 1) % 60;
        }
    }

    const char* last_action = "";

    // ---- the invariants ------------------------------------------------------------------------

    void broken(const QString& what) {
        ++breaks;
        if (failure.isEmpty()) failure = what;
    }

    void check(QStringList& warnings) {
        if (!warnings.isEmpty()) broken("Qt warning: " + warnings.join(" | "));
        warnings.clear();

        // The database is sound and has its five tables.
        {
            const std::vector<Row> integrity = shop.rows("PRAGMA integrity_check");
            if (integrity.size() != 1 || integrity[0][0] != "ok")
                broken("integrity_check: " + QString::fromStdString(integrity[0][0]));
            std::set<std::string> tables;
            for (const Row& r : shop.rows("SELECT name FROM sqlite_master WHERE type = 'table'"))
                tables.insert(r[0]);
            for (const char* t : {"employee", "supplier", "category", "product", "storeinfo"})
                if (!tables.count(t)) broken(QStringLiteral("table gone: ") + t);
        }

        // Every product's stock is what the model says.
        std::map<std::string, Stock> stored;
        for (const Row& row : shop.rows("SELECT pid, qty, status FROM product"))
            stored[row[0]] = {row[1], row[2]};
        if (stored != model) {
            QString diff;
            for (const auto& [pid, s] : model) {
                const auto it = stored.find(pid);
                if (it == stored.end() || !(it->second == s))
                    diff += QString::fromStdString(
                        " pid " + pid + " model " + s.qty + "/" + s.status + " stored " +
                        (it == stored.end() ? "<gone>" : it->second.qty + "/" + it->second.status));
            }
            broken("stock differs from the model:" + diff);
            stored.swap(model);  // report each difference once
        }

        // Bill files: the set only grows; none changes; each new one is whole.
        const QDir folder(shop.file(QStringLiteral("bill")));
        const QStringList names = folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                   QDir::System | QDir::NoDotAndDotDot);
        for (const auto& [name, bytes] : bills) {
            if (!names.contains(name))
                broken("bill file gone: " + name);
            else if (ims::test::file_bytes(folder.filePath(name)) != bytes)
                broken("bill file changed: " + name);
        }
        int fresh = 0;
        for (const QString& name : names) {
            if (bills.count(name)) continue;
            ++fresh;
            const QByteArray bytes = ims::test::file_bytes(folder.filePath(name));
            bills[name] = bytes;
            const QString number = name.left(name.size() - 4);
            bool numeric = !number.isEmpty() && name.endsWith(QLatin1String(".txt"));
            for (QChar c : number) numeric = numeric && c.isDigit();
            const std::string text = bytes.toStdString();
            const std::string ending = kRule + "\n\n";
            if (!numeric)
                broken("not a bill in the bill folder: " + name);
            else if (text.size() < ending.size() || text[0] != '\n' ||
                     text.compare(text.size() - ending.size(), ending.size(), ending) != 0 ||
                     text.find("\nBill No. " + number.toStdString() + "\t\tDate: ") ==
                         std::string::npos)
                broken("bill file not whole or not its own number: " + name);
        }
        bool saved = false;
        for (const auto& call : dialogs.calls)
            if (call.title == QLatin1String("Saved")) saved = true;
        if (fresh != (saved ? 1 : 0))
            broken(QStringLiteral("%1 new bill files for %2 \"Saved\"").arg(fresh).arg(saved));
        if (fresh && !generated_this_step) broken("a bill file without a generation");
    }
};

// ---- the actions --------------------------------------------------------------------------

// The widgets of one window; the windows it owns are its children too, but not its widgets.
template <class T>
QList<T*> widgets_of(QWidget* root) {
    QList<T*> found;
    for (T* w : root->findChildren<T*>())
        if (w->window() == root && w->isVisibleTo(root) && w->isEnabled()) found.append(w);
    return found;
}

// Presses a button; the generate button of a till goes through the sale's model.
void press(Session& s, QWidget* root, QPushButton* button) {
    auto* bill = root->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly);
    if (bill && button == bill->btn_generate) {
        s.generate(bill);
        return;
    }
    auto* products = root->findChild<productClass*>(QString(), Qt::FindDirectChildrenOnly);
    if (products && (button == products->btn_add || button == products->btn_update ||
                     button == products->btn_delete)) {
        s.product_edit(products, button);
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

// A press and release somewhere on a record table: a row (anywhere on its line, the empty
// strip right of the columns included), the empty space below the rows, or a heading.
void click_table(Session& s, ims::kit::RecordTable* table) {
    QWidget* target = table->viewport();
    QPoint at;
    const int rows = table->model()->rowCount();
    switch (s.pick(3)) {
        case 0:
            if (rows > 0) {
                const QModelIndex index = table->model()->index(
                    static_cast<int>(s.pick(static_cast<std::size_t>(rows))), 0);
                table->scrollTo(index);
                const QRect r = table->visualRect(index);
                at = QPoint(static_cast<int>(s.pick(static_cast<std::size_t>(target->width()))),
                            r.center().y());
                break;
            }
            [[fallthrough]];
        case 1:
            at = QPoint(static_cast<int>(s.pick(static_cast<std::size_t>(target->width()))),
                        target->height() - 2);
            break;
        default:
            target = table->header()->viewport();
            at = QPoint(static_cast<int>(s.pick(static_cast<std::size_t>(target->width()))),
                        target->height() / 2);
    }
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

const std::vector<Action>& common_actions() {
    static const std::vector<Action> actions = {
        {"type into a field", 30,
         [](Session& s, QWidget* root) {
             if (QLineEdit* f = s.any_of(widgets_of<QLineEdit>(root))) s.type_hostile(f);
         }},
        {"type into an area", 6,
         [](Session& s, QWidget* root) {
             if (auto* a = s.any_of(widgets_of<QPlainTextEdit>(root))) s.type_hostile(a);
         }},
        {"pick a choice", 4,
         [](Session& s, QWidget* root) {
             if (auto* box = s.any_of(widgets_of<QComboBox>(root)); box && box->count() > 0)
                 box->setCurrentIndex(
                     static_cast<int>(s.pick(static_cast<std::size_t>(box->count()))));
         }},
        {"press a button", 25,
         [](Session& s, QWidget* root) {
             if (QPushButton* b = s.any_of(widgets_of<QPushButton>(root))) press(s, root, b);
         }},
        {"click a table", 20,
         [](Session& s, QWidget* root) {
             if (auto* t = s.any_of(root->findChildren<ims::kit::RecordTable*>()))
                 click_table(s, t);
         }},
        {"close the window", 2, [](Session&, QWidget* root) { root->close(); }},
    };
    return actions;
}

// Types an account's ID and password (or hostile ones) and presses a way in.
void log_in(Session& s, QWidget*, bool good) {
    Login_System* login = s.login->login;
    QString id, pass;
    if (good) {
        const Account& a = s.accounts[s.chance(2) ? 0 : s.pick(s.accounts.size())];
        id = QString::fromStdString(a.id);
        pass = QString::fromStdString(a.password);
    } else {
        id = s.chance(2) ? s.hostile() : QString::fromStdString(s.accounts[0].id);
        pass = s.hostile();
        s.hostile_typed += 2;
    }
    s.enter(login->txt_employee_id, id);
    s.enter(login->txt_pass, pass);
    // The administrator's way in half the time, so the back office gets its share.
    const bool admin = good && id == QLatin1String("A1") && s.chance(2);
    switch (admin ? 1 : s.pick(3)) {
        case 0:
            QTest::mouseClick(login->btn_login, Qt::LeftButton);
            break;
        case 1:
            QTest::mouseClick(login->btn_login_admin, Qt::LeftButton);
            break;
        default:
            QTest::keyClick(login->txt_pass, Qt::Key_Return);
    }
}

// Picks a listed product, types a quantity and adds it to the cart.
void sell(Session& s, BillClass* bill) {
    const std::vector<Row>& rows = bill->product_Table->rows();
    if (rows.empty()) {
        QTest::mouseClick(bill->btn_show_all, Qt::LeftButton);
        return;
    }
    const int row = static_cast<int>(s.pick(rows.size()));
    const QModelIndex index = bill->product_Table->model()->index(row, 0);
    bill->product_Table->scrollTo(index);
    const QPoint at = bill->product_Table->visualRect(index).center();
    QTest::mousePress(bill->product_Table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(bill->product_Table->viewport(), Qt::LeftButton, {}, at);
    static const QStringList quantities = {"1", "2", "3", "1", "0", "-1", "007", " 2 ", "50"};
    if (s.chance(4))
        s.type_hostile(bill->var_qty.widget());
    else
        s.enter(bill->var_qty.widget(),
                quantities[static_cast<qsizetype>(s.pick(quantities.size()))]);
    QTest::mouseClick(bill->btn_add_cart, Qt::LeftButton);
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"Login_System",
         {
             {"log in", 6,
              [](Session& s, QWidget* w) {
                  // Enough windows at once; the hashes take their time.
                  if (s.open_windows().size() < 8) log_in(s, w, true);
              }},
             {"log in with hostile texts", 6, [](Session& s, QWidget* w) { log_in(s, w, false); }},
         }},
        {"BillClass",
         {
             {"sell", 25,
              [](Session& s, QWidget* w) {
                  sell(s, w->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly));
              }},
             {"customer", 6,
              [](Session& s, QWidget* w) {
                  auto* bill = w->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly);
                  const bool plain = s.chance(2);
                  s.enter(bill->var_cname.widget(), plain ? QStringLiteral("Alice") : s.hostile());
                  s.enter(bill->var_contact.widget(), plain ? QStringLiteral("555") : s.hostile());
                  s.hostile_typed += plain ? 0 : 2;
              }},
             {"generate", 10,
              [](Session& s, QWidget* w) {
                  s.generate(w->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly));
              }},
             {"calculate", 6,
              [](Session& s, QWidget* w) {
                  auto* bill = w->findChild<BillClass*>(QString(), Qt::FindDirectChildrenOnly);
                  const QString keys = QStringLiteral("0123456789+-*/c");
                  QWidget* pad = bill->btn_eq->parentWidget();
                  for (int n = static_cast<int>(s.pick(10)); n >= 0; --n) {
                      const QChar k = keys[static_cast<qsizetype>(s.pick(keys.size()))];
                      for (QPushButton* b : pad->findChildren<QPushButton*>())
                          if (b->text() == QString(k)) QTest::mouseClick(b, Qt::LeftButton);
                  }
                  QTest::mouseClick(bill->btn_eq, Qt::LeftButton);
              }},
         }},
        {"IMS",
         {{"open a screen", 12,
           [](Session& s, QWidget* w) {
               auto* ims = w->findChild<IMS*>(QString(), Qt::FindDirectChildrenOnly);
               QPushButton* menu[] = {ims->btn_store,    ims->btn_employee, ims->btn_supplier,
                                      ims->btn_category, ims->btn_product,  ims->btn_sales};
               QTest::mouseClick(menu[s.pick(std::size(menu))], Qt::LeftButton);
           }}}},
        // The back-office screens and the bill viewer: the actions every window has.
        {"storeClass", {}},
        {"employeeClass", {}},
        {"supplierClass", {}},
        {"categoryClass", {}},
        {"productClass", {}},
        {"salesClass", {}},
    };
    return all;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// ---- the session itself, run in a child process ---------------------------------------------

const char* const kAdminPassword = "Adm-7f3c9q-secret";
const char* const kEmployeePassword = "Emp-4b2d1w-secret";

int session_steps() {
    return static_cast<int>(env_number("IMS_SESSION_STEPS", 3000));
}

// Runs the session and prints one "step N: action" line per step (the order of the output is
// kept: nothing is buffered), a "break at step N: ..." line for a broken invariant, and a last
// "summary ..." line. Returns the exit status: 0 when every invariant held.
int run_child() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ims::init_crypto();
    const std::uint64_t seed = env_number("IMS_SESSION_SEED", 20240305);
    const int steps = session_steps();

    ShopFolder shop;
    Session s(shop, seed);
    s.dialogs.rng = &s.rng;
    ims::kit::set_dialog_seam(&s.dialogs);
    ims::test::write_bytes(shop.file(QStringLiteral("ims.ini")),
                           "[print]\ncommand=true\n");  // printing goes nowhere
    shop.reread_settings();

    s.accounts = {{"A1", kAdminPassword}, {"E1", kEmployeePassword}};
    s.restore_accounts();
    shop.add_product("Basmati Rice", "12.50", "40");
    shop.add_product("Tea", "3", "25");
    shop.add_product("Soap", "0.1", "007");
    shop.add_product("<b>rich</b>", "2", " 30 ");
    shop.add_product("' OR 1=1 --", "1e3", "15");
    shop.add_product("Broken price", "abc", "20");
    shop.add_product("Comma price", "1,5", "20");
    shop.add_product("Stock in words", "4", "ten");
    shop.add_product("Sold out", "5", "0", "Inactive");
    shop.add_product(std::string(300, 'L'), "9999999999", "9223372036854775807");
    s.read_model();

    QStringList warnings;
    qt_warnings = &warnings;
    qInstallMessageHandler(on_qt_message);
    QElapsedTimer took;
    took.start();

    s.open_login();
    for (int i = 0; i < steps && s.breaks == 0 && s.crashes == 0; ++i) {
        s.steps = i + 1;
        try {
            s.step();
            flush_deletes();
            if (s.login->root.isNull()) s.open_login();  // the login window was closed
            s.track_new_windows();
        } catch (const std::exception& e) {
            ++s.crashes;
            s.failure = QStringLiteral("exception escaped: ") + e.what();
        } catch (...) {
            ++s.crashes;
            s.failure = QStringLiteral("exception escaped");
        }
        s.check(warnings);
    }
    s.login.reset();
    flush_deletes();
    s.check(warnings);
    qt_warnings = nullptr;

    if (!s.failure.isEmpty()) std::printf("break at step %d: %s\n", s.steps, qPrintable(s.failure));
    std::printf(
        "summary steps=%d windows=%d hostile=%d closed=%d bills=%d crashes=%d breaks=%d "
        "seconds=%.1f\n",
        s.steps, s.windows_opened, s.hostile_typed, s.dialogs.closed_under_dialog,
        static_cast<int>(s.bills.size()) - s.foreign_files, s.crashes, s.breaks,
        took.elapsed() / 1000.0);
    return s.failure.isEmpty() ? 0 : 1;
}

}  // namespace

// The session runs in a child process, so that this test sees everything the windows write on
// the standard streams, and reports the seed and the step even when the child dies.
class RandomSession : public QObject {
    Q_OBJECT
private slots:
    void session();
};

void RandomSession::session() {
    const std::uint64_t seed = env_number("IMS_SESSION_SEED", 20240305);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("IMS_SESSION_SEED"), QString::number(seed));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session-child")});
    QVERIFY(child.waitForStarted());
    // The child's time grows with the steps asked for: 3,000 steps take under 100 s with the
    // sanitizers, and get 220 s.
    const std::int64_t wait_ms = 20'000 + std::int64_t{session_steps()} * 67;
    QVERIFY(child.waitForFinished(static_cast<int>(std::min<std::int64_t>(wait_ms, INT_MAX))));
    const QByteArray output = child.readAll();

    // Walk the output: the step each line belongs to, secrets, the child's own verdict.
    const QList<QByteArray> lines = output.split('\n');
    int step = 0;
    int secrets = 0;
    QString failure;
    QMap<QString, int> counts;
    for (const QByteArray& line : lines) {
        if (line.startsWith("step ")) {
            step = line.mid(5).split(':').value(0).toInt();
            continue;
        }
        if (line.startsWith("break at step ") && failure.isEmpty()) {
            failure = QString::fromUtf8(line);
            continue;
        }
        if (line.startsWith("summary ")) {
            for (const QByteArray& field : line.mid(8).split(' ')) {
                const QList<QByteArray> kv = field.split('=');
                if (kv.size() == 2) counts[QString::fromLatin1(kv[0])] = kv[1].toDouble() * 10;
            }
            continue;
        }
        if (line.contains('\x1b')) {
            ++secrets;
            if (failure.isEmpty())
                failure = QStringLiteral("break at step %1: a terminal control written out raw")
                              .arg(step);
        }
        if (line.contains(kAdminPassword) || line.contains(kEmployeePassword) ||
            line.contains("$argon2id$v=")) {
            ++secrets;
            if (failure.isEmpty())
                failure = QStringLiteral(
                              "break at step %1: a password or its hash was written "
                              "out: ")
                              .arg(step) +
                          QString::fromUtf8(line.left(200));
        }
    }
    const bool finished = child.exitStatus() == QProcess::NormalExit &&
                          (child.exitCode() == 0 || child.exitCode() == 1) &&
                          counts.contains(QStringLiteral("steps"));
    const int crashes = finished ? counts.value(QStringLiteral("crashes")) / 10 : 1;
    if (!finished && failure.isEmpty())
        failure =
            QStringLiteral("the session died at step %1 (exit %2)").arg(step).arg(child.exitCode());
    const int breaks = counts.value(QStringLiteral("breaks")) / 10 + secrets;

    if (!failure.isEmpty()) {
        QByteArray tail;
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 60); i < lines.size(); ++i)
            tail += lines[i] + '\n';
        std::fprintf(stderr,
                     "random session failed, seed %llu: %s\n"
                     "replay: IMS_SESSION_SEED=%llu IMS_SESSION_STEPS=%d %s --session-child\n"
                     "the session's last output:\n%s\n",
                     static_cast<unsigned long long>(seed), qPrintable(failure),
                     static_cast<unsigned long long>(seed), step,
                     qPrintable(QCoreApplication::applicationFilePath()), tail.constData());
    }
    const QString summary =
        QStringLiteral(
            "random session (seed %1): steps run %2, windows opened %3, hostile inputs typed %4, "
            "windows closed under a dialog %5, bills saved %6, crashes %7, invariant breaks %8 "
            "(%9 s)")
            .arg(seed)
            .arg(counts.value(QStringLiteral("steps")) / 10)
            .arg(counts.value(QStringLiteral("windows")) / 10)
            .arg(counts.value(QStringLiteral("hostile")) / 10)
            .arg(counts.value(QStringLiteral("closed")) / 10)
            .arg(counts.value(QStringLiteral("bills")) / 10)
            .arg(crashes)
            .arg(breaks)
            .arg(counts.value(QStringLiteral("seconds")) / 10.0, 0, 'f', 1);
    std::printf("%s\n", qPrintable(summary));
    std::fflush(stdout);
    if (const char* path = std::getenv("IMS_SESSION_SUMMARY")) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(summary.toUtf8() + "\n");
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--session-child") == 0) return run_child();
    RandomSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_random_session.moc"
