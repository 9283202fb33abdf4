// The bill panel, bill generation, saving and printing.
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTextOption>
#include <QVBoxLayout>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/numbers.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/settings.h"
#include "pos/billing.h"

namespace kit = ims::kit;

namespace {

constexpr const char* kRule = "======================================";  // 38 signs

// Blanks, tabs and line breaks around a stored store text go; inner ones stay.
std::string trimmed(std::string text) {
    constexpr const char* kSpace = " \t\n\r\v\f";
    const auto last = text.find_last_not_of(kSpace);
    if (last == std::string::npos) return {};
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(kSpace));
    return text;
}

// Adds text at the very end of the bill area, wherever the user left the cursor.
void append(QPlainTextEdit* area, const std::string& text) {
    QTextCursor end(area->document());
    end.movePosition(QTextCursor::End);
    end.insertText(kit::to_q(text));
}

std::int64_t integer_of(const std::string& text, const char* what) {
    const auto value = ims::read_integer_text(text);
    if (!value)
        throw std::runtime_error(std::string("the ") + what + " '" + text +
                                 "' is not a whole number");
    return *value;
}

}  // namespace

void BillClass::build_bill_panel() {
    auto* billFrame = kit::panel(root, 2, 925, 110, 335, 410, QStringLiteral("white"));
    auto* BTitle = kit::label(billFrame, QStringLiteral("Customer Bill Area"),
                              kit::font(QStringLiteral("goudy old style"), 20, true),
                              QStringLiteral("#262626"), QStringLiteral("white"));
    BTitle->setAlignment(Qt::AlignCenter);

    txt_bill_area = new QPlainTextEdit(billFrame);
    txt_bill_area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The area has a vertical scroll bar only: a line wider than the panel wraps, at any
    // character, onto the next row.
    txt_bill_area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txt_bill_area->setWordWrapMode(QTextOption::WrapAnywhere);
    txt_bill_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txt_bill_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The layout works inside the panel's border: heading on top, the area below it.
    auto* stack = new QVBoxLayout(billFrame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(BTitle);
    stack->addWidget(txt_bill_area, 1);
}

void BillClass::build_bill_menu_buttons(kit::Panel* menu) {
    const QFont f = kit::font(QStringLiteral("goudy old style"), 15, true);
    const QString white = QStringLiteral("white");

    btn_print = kit::button(menu, QStringLiteral("Print"), f, QStringLiteral("lightgreen"), white);
    menu->at(btn_print, 2, 80, 120, 50);
    connect(btn_print, &QPushButton::clicked, this, [this] { print_bill(); });

    btn_clear_all =
        kit::button(menu, QStringLiteral("Clear All"), f, QStringLiteral("gray"), white);
    menu->at(btn_clear_all, 124, 80, 90, 50);
    connect(btn_clear_all, &QPushButton::clicked, this, [this] { clear_all(); });

    btn_generate = kit::button(menu, QStringLiteral("Generate |\nSave Bill"), f,
                               QStringLiteral("#009688"), white);
    menu->at(btn_generate, 218, 80, 120, 50);
    connect(btn_generate, &QPushButton::clicked, this, [this] { generate_bill(); });
}

void BillClass::generate_bill() {
    kit::unguarded("generate_bill", [this] {
        if (var_cname.get().empty() || var_contact.get().empty()) {
            kit::error(root, QStringLiteral("Error"),
                       QStringLiteral("Customer Details are required"));
            return;
        }
        if (cart_list.empty()) {
            kit::error(root, QStringLiteral("Error"),
                       QStringLiteral("Please add product to the Cart!!!"));
            return;
        }

        bill_top();  // a missing store row abandons the whole bill here, before any change
        bill_middle();
        bill_bottom();

        // The stock is written by now, so a bill that cannot be kept must be reported.
        std::string text = kit::area_value(txt_bill_area);
        if (!text.empty() && text.back() == '\n') text.pop_back();  // save_bill adds it back
        bool saved = false;
        kit::guarded(root, [&] {
            invoice = ims::save_bill(ims::kBillFolder, invoice, text);
            saved = true;
        });
        if (!saved) return;

        kit::info(root, QStringLiteral("Saved"),
                  QStringLiteral("Bill have been generated/Save in Backend"));
        chk_print = 1;
    });
}

// Unguarded: any failure here ends the whole generation silently (the caller's runner).
void BillClass::bill_top() {
    std::string store_name;
    std::string address;
    {
        SQLite::Database db = ims::open_db();
        SQLite::Statement store(db, "SELECT * FROM storeinfo");
        if (!store.executeStep()) throw kit::Abandon("no store information to head the bill");
        const SQLite::Column name = store.getColumn("store_name");
        const SQLite::Column addr = store.getColumn("address");
        if (name.isNull() || addr.isNull())
            throw kit::Abandon("the store's name or address is missing");
        store_name = trimmed(ims::cell_text(name));
        address = trimmed(ims::cell_text(addr));
    }

    std::int64_t number = ims::bill_number(ims::now());
    // Bill files are the only record of sales: the header names the number the file will get.
    try {
        number = ims::free_bill_number(ims::kBillFolder, number);
    } catch (const std::exception&) {
        // An unreadable folder is reported when the bill is saved; keep the clock's number.
    }
    invoice = number;
    has_invoice = true;

    // The date is a reading of its own, taken after the number's.
    const std::string date = ims::format_time(ims::now(), "%d/%m/%Y");
    std::string header;
    header += "\n" + store_name;
    header += "\n" + address;
    header += "\n" + std::string(kRule);
    header += "\nCustomer Name: " + var_cname.get();
    header += "\nPh No. : " + var_contact.get();
    header += "\nBill No. " + std::to_string(number) + "\t\tDate: " + date;
    header += "\n" + std::string(kRule);
    header += "\nProduct Name\t\tQty\tPrice\n";
    header += kRule;
    header += "\n        ";

    txt_bill_area->clear();
    QTextCursor start(txt_bill_area->document());
    start.insertText(kit::to_q(header));
}

void BillClass::bill_middle() {
    std::optional<SQLite::Database> db(ims::open_db());
    kit::guarded(root, [&] {
        for (const ims::CartLine& line : cart_list.lines()) {
            const std::int64_t stock = integer_of(line.stock, "stock");
            const std::int64_t qty = integer_of(line.qty, "quantity");
            std::int64_t new_stock = 0;
            if (__builtin_sub_overflow(stock, qty, &new_stock))
                throw std::runtime_error("the stock of " + line.name + " is out of range");
            const char* status = qty == stock ? "Inactive" : "Active";

            const std::string amount = ims::shortest_real_text(ims::line_amount(line));
            append(txt_bill_area, "\n" + line.name + "\t\t" + line.qty + "\tRm." + amount);

            // Absolute, from the stock captured in the cart; each statement commits by itself.
            SQLite::Statement update(*db, "UPDATE product SET qty = ?, status = ? WHERE pid = ?");
            update.bind(1, new_stock);  // an integer, so it reads back as 8, not 8.0
            update.bind(2, status);
            update.bind(3, line.pid);
            update.exec();
        }
        db.reset();  // the refresh opens a connection of its own
        show();
    });
}

void BillClass::bill_bottom() {
    append(txt_bill_area, "\n" + std::string(kRule) + "\nBill Amount\t\t\tRm." +
                              totals.amount_text() + "\n" + kRule + "\n");
}

void BillClass::print_bill() {
    kit::unguarded("print_bill", [this] {
        if (chk_print != 1) {
            kit::error(root, QStringLiteral("Print"),
                       QStringLiteral("Please generate bill to print the receipt"));
            return;
        }
        kit::info(root, QStringLiteral("Print"), QStringLiteral("Please wait while printing"));

        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/XXXXXX.txt"));
        file.setAutoRemove(false);  // the print program reads it after we are gone
        if (!file.open())
            throw kit::Abandon("cannot create a temporary file: " +
                               file.errorString().toStdString());
        const std::string text = kit::area_value(txt_bill_area);
        const auto size = static_cast<qint64>(text.size());
        if (file.write(text.data(), size) != size || !file.flush())
            throw kit::Abandon("cannot write " + file.fileName().toStdString() + ": " +
                               file.errorString().toStdString());
        const QString path = file.fileName();
        file.close();

        // Started directly, never through a shell, so the path is one argument whatever it holds.
        const kit::Settings settings = kit::settings();
        if (!QProcess::startDetached(settings.print_program,
                                     settings.print_arguments + QStringList{path}))
            throw kit::Abandon("cannot start the print command '" +
                               settings.print_program.toStdString() + "'");
    });
}
