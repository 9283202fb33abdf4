#include "support/shop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "data/records.h"
#include "data/schema.h"
#include "data/sqlite.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "server/private_server.h"

namespace ims::test {

void DialogRecorder::error(QWidget* owner, const QString& title, const QString& text) {
    calls.push_back({DialogCall::Error, owner, title, text});
}

void DialogRecorder::info(QWidget* owner, const QString& title, const QString& text) {
    calls.push_back({DialogCall::Info, owner, title, text});
}

bool DialogRecorder::confirm(QWidget* owner, const QString& text) {
    calls.push_back({DialogCall::Confirm, owner, QStringLiteral("Confirm"), text});
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

DialogCall DialogRecorder::last() const {
    return calls.empty() ? DialogCall{DialogCall::Error, nullptr, {}, {}} : calls.back();
}

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    if (!file_.open()) throw std::runtime_error("cannot capture an output stream");
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = ::dup(fd_);
    ::dup2(file_.handle(), fd_);
}

OutputCapture::~OutputCapture() {
    restore();
}

QString OutputCapture::text() {
    restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
}

void OutputCapture::restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
}

void copy_pictures(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/images"));
    const QDir assets(QStringLiteral(IMS_TEST_ASSETS));
    for (const char* name :
         {"catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg", "kitten.jpg", "kitten2.jpg"}) {
        const QString target = dir + QStringLiteral("/images/") + name;
        QFile::remove(target);
        if (!QFile::copy(assets.filePath(name), target))
            throw std::runtime_error("cannot copy the test picture " + QString(name).toStdString());
    }
}

namespace {
ShopFolder*& innermost_folder() {
    static ShopFolder* folder = nullptr;
    return folder;
}
}  // namespace

ShopFolder::ShopFolder(Contents contents, Where where) : previous_dir_(QDir::currentPath()) {
    if (!dir_.isValid()) throw std::runtime_error("cannot make a temporary shop folder");
    place_ = database_file(dir_.filePath(QStringLiteral("ims.db")).toStdString());
    // A folder that is no shop yet is about ims.db.
    if (where == Where::server && contents == Full) {
        place_ = database_server(PrivateServer::shared().fresh_database());
        ShopSettings settings;
        settings.database_server = place_.server;
        shop_ = Shop(std::filesystem::path(), std::move(settings));
    }
    if (contents != Empty) copy_pictures(dir_.path());
    if (contents == Full) {
        QDir(dir_.path()).mkdir(QStringLiteral("bill"));
        Connection db = connection();
        create_tables(db);
        insert_row(db, Table::storeinfo,
                   in_column_order(Table::storeinfo,
                                   {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"}));
    }
    QDir::setCurrent(dir_.path());
    outer_ = innermost_folder();
    innermost_folder() = this;
    kit::set_dialog_seam(&dialogs);
    set_clock([this] { return clock; });
    set_steady_clock([this] { return steady; });
}

ShopFolder::~ShopFolder() {
    innermost_folder() = outer_;
    set_steady_clock({});
    set_clock({});
    kit::set_dialog_seam(nullptr);
    QDir::setCurrent(previous_dir_);
}

void ShopFolder::reread_settings() {
    ShopSettings settings = Shop(QFile::encodeName(path()).toStdString()).settings();
    if (on_server()) settings.database_server = place_.server;
    shop_ = Shop(std::filesystem::path(), std::move(settings));
}

const Shop& ShopFolder::current_shop() {
    if (innermost_folder() == nullptr)
        throw std::logic_error("a window fixture needs a ShopFolder, or a shop of its own");
    return innermost_folder()->shop();
}

ShopFolder::Where& ShopFolder::default_where() {
    static Where where = Where::file;
    return where;
}

std::string ShopFolder::missing_table(const std::string& table) const {
    if (on_server()) return "relation \"" + table + "\" does not exist";
    return "no such table: " + table;
}

std::string ShopFolder::lock_wait_failure() const {
    return on_server() ? "canceling statement due to lock timeout" : "database is locked";
}

std::string ShopFolder::in_order() const {
    return connection().engine().in_order();
}

Connection ShopFolder::hold_write_lock() const {
    Connection other = connection();
    if (on_server()) {
        other.run("BEGIN");
        other.run("LOCK TABLE employee, supplier, category, product, storeinfo IN EXCLUSIVE MODE");
    } else {
        other.run("BEGIN IMMEDIATE");
    }
    return other;
}

void ShopFolder::refuse_product_updates(const std::string& name, const std::string& message) const {
    // The name and message are the test's own, without quotes.
    if (on_server()) {
        exec(
            "CREATE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
            " IF OLD.name = '" +
            name + "' THEN RAISE EXCEPTION '" + message + "'; END IF; RETURN NEW; END $$");
        exec(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON product FOR EACH ROW"
            " EXECUTE FUNCTION refuse_update()");
    } else {
        exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON product WHEN OLD.name = '" + name +
             "' BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
    }
}

void ShopFolder::allow_product_updates() const {
    exec(on_server() ? "DROP TRIGGER refuse_update ON product" : "DROP TRIGGER refuse_update");
}

int run_on_both_engines(QObject& suite, int argc, char** argv) {
    int failed = QTest::qExec(&suite, argc, argv);
    std::printf("********* The same cases with the shop's tables on a database server *********\n");
    std::fflush(stdout);
    ShopFolder::default_where() = ShopFolder::Where::server;
    failed += QTest::qExec(&suite, argc, argv);
    ShopFolder::default_where() = ShopFolder::Where::file;
    return failed;
}

Connection ShopFolder::connection() const {
    return open_database(place_);
}

SQLite::Database ShopFolder::db() const {
    if (on_server()) throw std::logic_error("the shop's tables are on the server, not in ims.db");
    SQLite::Database db(dir_.filePath(QStringLiteral("ims.db")).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    quoted_names_only(db);
    return db;
}

void ShopFolder::exec(const std::string& sql) const {
    if (on_server())
        connection().run(sql);
    else
        db().exec(sql);
}

std::vector<Row> ShopFolder::rows(const std::string& sql) const {
    if (on_server()) return connection().query(sql);
    SQLite::Database database = db();
    SQLite::Statement q(database, sql);
    return fetch_all(q);
}

void ShopFolder::add_row(Table table, const Row& values) const {
    Connection database = connection();
    insert_row(database, table, in_column_order(table, values));
}

void ShopFolder::add_employee(const std::string& eid, const std::string& pass,
                              const std::string& utype) {
    Connection database = connection();
    insert_row(
        database, Table::employee,
        in_column_order(Table::employee, {eid, "Name " + eid, eid + "@shop.test", "Male", "555", "",
                                          "", pass, utype, "Somewhere\n", "100"}));
}

std::string ShopFolder::add_product(const std::string& name, const std::string& price,
                                    const std::string& qty, const std::string& status) {
    Connection database = connection();
    return std::to_string(
        insert_row(database, Table::product,
                   in_column_order(Table::product, {"Grocery", "Acme", name, price, qty, status})));
}

void ShopFolder::set_stock(const std::string& pid, const std::string& qty) const {
    Connection database = connection();
    update_rows(database, Table::product, "pid", pid, {{"qty", qty}});
}

Row ShopFolder::stock_of(const std::string& pid) const {
    Connection database = connection();
    const std::vector<Row> found =
        find_rows(database, Table::product, "pid", pid, {"qty", "status"});
    return found.empty() ? Row{"<gone>"} : found.front();
}

void flush_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void on_message_box(QObject* scope, std::function<void(QMessageBox*)> act) {
    QTimer::singleShot(0, scope, [act = std::move(act)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) act(box);
    });
}

void type_into(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void type_into(const kit::TextVar& var, const QString& text) {
    type_into(var.widget(), text);
}

Till::Till() : Till(ShopFolder::current_shop()) {}

Till::Till(const Shop& shop)
    : root(kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                            QStringLiteral("white"))),
      bill(new BillClass(root, shop)) {}

Till::~Till() {
    delete root.data();
}

void Till::pick(const std::string& pid) {
    kit::RecordTable* table = bill->product_Table;
    const std::vector<Row>& rows = table->rows();
    int found = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i][0] == pid) found = static_cast<int>(i);
    QVERIFY2(found >= 0, ("product " + pid + " is not listed").c_str());
    const QModelIndex index = table->model()->index(found, 0);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    QCOMPARE(bill->var_pid, pid);
}

void Till::sell(const std::string& pid, const QString& qty) {
    pick(pid);
    type_into(bill->var_qty, qty);
    QTest::mouseClick(bill->btn_add_cart, Qt::LeftButton);
}

void Till::customer(const QString& name, const QString& contact) {
    type_into(bill->var_cname, name);
    type_into(bill->var_contact, contact);
}

void Till::generate() {
    QTest::mouseClick(bill->btn_generate, Qt::LeftButton);
}

void Till::print() {
    QTest::mouseClick(bill->btn_print, Qt::LeftButton);
}

std::string Till::area() const {
    return kit::area_value(bill->txt_bill_area);
}

QLineEdit* Till::display() const {
    return bill->var_cal_input.widget();
}

QString Till::shown() const {
    const QString whole = kit::to_q(bill->var_cal_input.get());
    const QString field = display()->text();
    // A result holds its start, anything else its end.
    const bool holds_its_part =
        field.size() >= std::min<qsizetype>(whole.size(), kit::DisplayVar::kShownTail) &&
        (bill->var_cal_input.shows_start() ? whole.startsWith(field) : whole.endsWith(field));
    if (field == whole || (!display()->hasFocus() && holds_its_part)) return whole;
    return QStringLiteral("<the display's field holds: ") + field + QStringLiteral(">");
}

QPushButton* Till::key(QChar text) const {
    for (auto* k : display()->parentWidget()->findChildren<QPushButton*>()) {
        if (k->text() == QString(text)) return k;
    }
    return nullptr;
}

void Till::press(const QString& keys) const {
    for (const QChar c : keys) {
        QPushButton* k = key(c);
        QVERIFY2(k, qPrintable(QStringLiteral("no key ") + c));
        QTest::mouseClick(k, Qt::LeftButton);
    }
}

TempFolderInShop::TempFolderInShop(const ShopFolder& folder, const QString& name)
    : previous_(qgetenv("TMPDIR")), path_(folder.file(name)) {
    QDir().mkpath(path_);
    qputenv("TMPDIR", path_.toUtf8());
}

TempFolderInShop::~TempFolderInShop() {
    if (previous_.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous_);
}

}  // namespace ims::test
