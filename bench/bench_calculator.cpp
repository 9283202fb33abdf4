// A calculator key with a long display: the key "0" pressed (its click, the display's change and
// the paint after it) on a display of 100,000 digits, against the same key on a display of one
// digit. The key must not grow with the display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fixture.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

struct Till {
    QWidget* root = nullptr;
    BillClass* bill = nullptr;
    Till() {
        root = ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                     QStringLiteral("white"));
        bill = new BillClass(root, working_shop());
        root->show();
        QCoreApplication::processEvents();
    }
    ~Till() { delete root; }
};

QPushButton* key_of(const Till& till, const QString& text) {
    for (auto* k : till.bill->var_cal_input.widget()->parentWidget()->findChildren<QPushButton*>())
        if (k->text() == text) return k;
    throw std::runtime_error("no calculator key " + text.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();
    dialogs();
    auto shop = std::make_shared<ShopData>("calculator", 10);
    copy_pictures(shop->dir());
    fs::current_path(shop->dir());
    auto till = std::make_shared<Till>();
    QPushButton* zero = key_of(*till, QStringLiteral("0"));
    // Each sample sets its display untimed, then times one key and the paint after it.
    const auto key_on = [till, zero](std::string display) {
        return [till, zero, display] {
            till->bill->var_cal_input.set(display);
            QCoreApplication::processEvents();
            const auto start = std::chrono::steady_clock::now();
            act_and_paint([&] { zero->click(); });
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    };
    for (const int digits : {1000, 10000, 100000}) {
        std::string long_display(static_cast<std::size_t>(digits), '7');
        long_display.front() = '1';
        add_pair("calculator key, display of N digits (floor: of 1 digit)", size_text(digits),
                 key_on(long_display), key_on("1"), at_most(1e-3));
    }
    const int status = run_all(argc, argv);
    till.reset();
    fs::current_path(previous_dir);
    return status;
}
