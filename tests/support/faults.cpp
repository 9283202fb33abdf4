#include "support/faults.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "shell/login.h"
#include "support/shop.h"

namespace ims::test {

LoginWindow::LoginWindow() : LoginWindow(ShopFolder::current_shop()) {}

LoginWindow::LoginWindow(const Shop& shop) : login(start_login_window(shop)), root(login->root) {}

LoginWindow::~LoginWindow() {
    delete root.data();
}

void LoginWindow::type(const QString& id, const QString& pass) const {
    type_into(static_cast<QLineEdit*>(login->txt_employee_id), id);
    type_into(static_cast<QLineEdit*>(login->txt_pass), pass);
}

void LoginWindow::log_in(QPushButton* button, const QString& id, const QString& pass) const {
    type(id, pass);
    QTest::mouseClick(button, Qt::LeftButton);
}

std::string LoginWindow::id() const {
    return login->employee_id.get();
}

std::string LoginWindow::pass() const {
    return login->password.get();
}

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool set_effective(bool with_overrides) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    if (with_overrides)
        data[0].effective |= data[0].permitted & kOverrides;
    else
        data[0].effective &= ~kOverrides;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsBind::PermissionsBind() : dropped_(::geteuid() == 0 && set_effective(false)) {}

PermissionsBind::~PermissionsBind() {
    if (dropped_) set_effective(true);
}

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace ims::test
