#pragma once
// Pieces of the login, fault and random-session tests: the login window as start-up builds it,
// file permissions that bind even a test run as root, and the bytes of a file.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

class Login_System;
class QPushButton;

namespace ims {
class Shop;
}

namespace ims::test {

// The login window built as start-up builds it, on the given shop or the current ShopFolder's
// (shop.h); deleted with its owner of the test.
struct LoginWindow {
    LoginWindow();
    explicit LoginWindow(const Shop& shop);
    ~LoginWindow();
    LoginWindow(const LoginWindow&) = delete;
    LoginWindow& operator=(const LoginWindow&) = delete;

    void type(const QString& id, const QString& pass) const;
    // Types both fields and presses one of the two login buttons.
    void log_in(QPushButton* button, const QString& id, const QString& pass) const;
    std::string id() const;
    std::string pass() const;

    Login_System* login;
    QPointer<QWidget> root;
};

// While it lives, file permissions apply to this process even when it runs as root: the
// capabilities that override them are dropped from the effective set, and raised again after.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    bool dropped_ = false;
};

// The whole file, or a null array when it cannot be read.
QByteArray file_bytes(const QString& path);
// Replaces the file with these bytes; false when it cannot.
bool write_bytes(const QString& path, const QByteArray& bytes);

}  // namespace ims::test
