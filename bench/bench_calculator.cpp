// A calculator key with a long display: the key "0" pressed (its click, the display's change and
// the paint after it) on displays of 1,000 to 100,000 digits, against the least any display
// must do for a key: the character appended to the text held, and the text the display's room
// shows, its last characters, drawn right-aligned in the display's font. The key must not grow
// with the display.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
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

// The least a display can do for a key: append the character to the text it holds, then draw
// what its room shows (the characters from the end that fit, each measured once as the text's
// layout must) with one drawText, right-aligned, into an image of the display's size kept from
// call to call.
class BareDisplay {
public:
    explicit BareDisplay(const QLineEdit& field)
        : font_(field.font()), image_(field.size(), QImage::Format_ARGB32_Premultiplied) {
        // The room the field's style leaves for its text (its frame, the groove, its margins).
        QStyleOptionFrame option;
        option.initFrom(&field);
        option.rect = field.rect();
        option.lineWidth =
            field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field);
        room_ = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    }
    void set(std::string text) { text_ = std::move(text); }
    void key(char c) {
        text_.push_back(c);
        const QFontMetricsF metrics(font_);
        double width = 0;
        std::size_t from = text_.size();
        while (from > 0 && width <= room_.width()) {
            --from;
            width += metrics.horizontalAdvance(QLatin1Char(text_[from]));
        }
        image_.fill(Qt::white);
        QPainter painter(&image_);
        painter.setFont(font_);
        painter.drawText(
            QRectF(room_), Qt::AlignRight | Qt::AlignVCenter,
            QString::fromLatin1(text_.data() + from, static_cast<qsizetype>(text_.size() - from)));
    }

private:
    QFont font_;
    QImage image_;
    QRect room_;
    std::string text_;
};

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
    auto bare = std::make_shared<BareDisplay>(*till->bill->var_cal_input.widget());
    const auto bare_key_on = [bare](std::string display) {
        return [bare, display] {
            bare->set(display);
            const auto start = std::chrono::steady_clock::now();
            bare->key('0');
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
    };
    for (const int digits : {1000, 10000, 100000}) {
        std::string long_display(static_cast<std::size_t>(digits), '7');
        long_display.front() = '1';
        add_pair(
            "calculator key, display of N digits (floor: the character appended and the visible "
            "text painted)",
            size_text(digits), key_on(long_display), bare_key_on(long_display), at_most(1e-3));
    }
    const int status = run_all(argc, argv);
    till.reset();
    fs::current_path(previous_dir);
    return status;
}
