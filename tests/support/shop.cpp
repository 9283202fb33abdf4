#include "support/shop.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "data/schema.h"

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

StderrCapture::StderrCapture() {
    if (!file_.open()) throw std::runtime_error("cannot capture standard error");
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(file_.handle(), 2);
}

StderrCapture::~StderrCapture() {
    restore();
}

QString StderrCapture::text() {
    restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
}

void StderrCapture::restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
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

ShopFolder::ShopFolder(Contents contents) : previous_dir_(QDir::currentPath()) {
    if (!dir_.isValid()) throw std::runtime_error("cannot make a temporary shop folder");
    if (contents != Empty) copy_pictures(dir_.path());
    if (contents == Full) {
        QDir(dir_.path()).mkdir(QStringLiteral("bill"));
        SQLite::Database db(dir_.filePath(QStringLiteral("ims.db")).toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        create_tables(db);
        insert_store(db, {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"});
    }
    QDir::setCurrent(dir_.path());
    kit::set_dialog_seam(&dialogs);
    set_clock([this] { return clock; });
}

ShopFolder::~ShopFolder() {
    set_clock({});
    kit::set_dialog_seam(nullptr);
    QDir::setCurrent(previous_dir_);
}

SQLite::Database ShopFolder::db() const {
    SQLite::Database db(dir_.filePath(QStringLiteral("ims.db")).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kBusyTimeoutMs);
    return db;
}

void ShopFolder::exec(const std::string& sql) const {
    db().exec(sql);
}

std::vector<Row> ShopFolder::rows(const std::string& sql) const {
    SQLite::Database database = db();
    SQLite::Statement q(database, sql);
    return fetch_all(q);
}

void ShopFolder::add_employee(const std::string& eid, const std::string& pass,
                              const std::string& utype) {
    SQLite::Database database = db();
    insert_employee(database, {eid, "Name " + eid, eid + "@shop.test", "Male", "555", "", "", pass,
                               utype, "Somewhere\n", "100"});
}

std::string ShopFolder::add_product(const std::string& name, const std::string& price,
                                    const std::string& qty, const std::string& status) {
    SQLite::Database database = db();
    return std::to_string(insert_product(database, {"Grocery", "Acme", name, price, qty, status}));
}

}  // namespace ims::test
