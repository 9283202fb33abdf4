// The pocket calculator of the billing window: a display and sixteen keys. The keys are the
// only way in; the display is read-only and no key has a keyboard shortcut.

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>

#include "kit/access.h"
#include "kit/guard.h"
#include "pos/billing.h"
#include "pos/calculator.h"

using namespace ims;

namespace {

// Like every button of the kit, a key takes the focus only from Tab, so a click never leaves
// it where a later Space or Enter would press it again.
QPushButton* key(QWidget* parent, const QString& text, const char* name, const QFont& f) {
    QPushButton* b = kit::button(parent, text, f);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    kit::raised_bevel(b, 5);
    // Each key gets a quarter of the panel whatever its text wants; its height is the text with
    // ten pixels above and below and a border of five.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setFixedHeight(b->fontMetrics().height() + 2 * 10 + 2 * 5);
    return b;
}

}  // namespace

void BillClass::build_cal_frame(kit::Panel* cal_cart) {
    auto* Cal_Frame = new kit::Panel(cal_cart, 9, QStringLiteral("white"));
    kit::put(Cal_Frame, {5, 10, 225, 340});

    auto* grid = new QGridLayout(Cal_Frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetNoConstraint);  // the panel keeps its placed size
    grid->setAlignment(Qt::AlignTop);

    const QFont f = kit::font(QStringLiteral("arial"), 15, true);

    // The kit's field holds a text of any length: a result of the calculator's largest size
    // is shown whole and carried on by the next keys.
    QLineEdit* txt_cal_input = kit::text_field(Cal_Frame, f);
    txt_cal_input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kit::make_read_only(txt_cal_input);
    // A style sheet draws the groove; it must repeat the read-only grey, which it would
    // otherwise paint over.
    txt_cal_input->setStyleSheet(
        QStringLiteral("QLineEdit{border: 10px groove #bdbdbd; background-color: %1;}")
            .arg(txt_cal_input->palette().color(QPalette::Base).name()));
    txt_cal_input->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    txt_cal_input->setFixedHeight(txt_cal_input->fontMetrics().height() + 2 * 10 + 6);
    txt_cal_input->setObjectName(QStringLiteral("txt_cal_input"));
    kit::name_field(txt_cal_input, QStringLiteral("Calculator"));  // no label beside it
    kit::keep_end_in_view(txt_cal_input);                          // the keys add at its end
    var_cal_input.bind(txt_cal_input);
    grid->addWidget(txt_cal_input, 0, 0, 1, 4);

    const auto input_key = [&](const char* text, const char* name, int row, int column) {
        QPushButton* b = key(Cal_Frame, QString::fromLatin1(text), name, f);
        const std::string character = text;
        connect(b, &QPushButton::clicked, this, [this, character] { get_input(character); });
        grid->addWidget(b, row, column);
    };
    input_key("7", "btn_7", 1, 0);
    input_key("8", "btn_8", 1, 1);
    input_key("9", "btn_9", 1, 2);
    input_key("+", "btn_sum", 1, 3);
    input_key("4", "btn_4", 2, 0);
    input_key("5", "btn_5", 2, 1);
    input_key("6", "btn_6", 2, 2);
    input_key("-", "btn_sub", 2, 3);
    input_key("1", "btn_1", 3, 0);
    input_key("2", "btn_2", 3, 1);
    input_key("3", "btn_3", 3, 2);
    input_key("*", "btn_mul", 3, 3);
    input_key("0", "btn_0", 4, 0);

    btn_c = key(Cal_Frame, QStringLiteral("c"), "btn_c", f);
    connect(btn_c, &QPushButton::clicked, this, [this] { clear_cal(); });
    grid->addWidget(btn_c, 4, 1);

    btn_eq = key(Cal_Frame, QStringLiteral("="), "btn_eq", f);
    connect(btn_eq, &QPushButton::clicked, this, [this] { perform_cal(); });
    grid->addWidget(btn_eq, 4, 2);

    input_key("/", "btn_div", 4, 3);

    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
}

void BillClass::get_input(const std::string& key) {
    kit::unguarded("get_input", [&] { var_cal_input.append(key); });
}

void BillClass::clear_cal() {
    kit::unguarded("clear_cal", [this] { var_cal_input.set(""); });
}

void BillClass::perform_cal() {
    kit::unguarded("perform_cal", [this] {
        const std::optional<std::string> result = ims::calculate(var_cal_input.get());
        // A display that does not evaluate stays as it is; the cashier sees no message.
        if (!result) throw kit::Abandon("the display does not evaluate");
        var_cal_input.set_result(*result);  // from its start, so that its size shows
    });
}
