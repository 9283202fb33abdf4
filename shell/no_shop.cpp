#include "shell/no_shop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <sodium.h>

#include <string>
#include <utility>

#include "data/shop.h"
#include "data/shop_make.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {

void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace

bool holds_shop(const QString& folder) {
    const ims::Shop shop(QFile::encodeName(folder).toStdString());
    if (shop.on_server()) return true;
    const QFileInfo db(QFile::decodeName(shop.database_file().c_str()));
    if (!db.exists() && !db.isSymLink()) return false;
    return !(db.isFile() && db.size() == 0);
}

NoShopWindow::NoShopWindow(QWidget* root_, const QString& folder, const QString& program_folder,
                           std::function<void()> made)
    : QObject(root_),
      root(root_),
      folder_(folder),
      program_folder_(program_folder),
      made_(std::move(made)) {
    kit::RevealBuilt reveal(root, this);
    auto* frame = kit::panel(root, 2, 450, 90, 450, 480, QStringLiteral("white"));

    auto* title =
        kit::label(frame, QStringLiteral("New Shop"),
                   kit::font(QStringLiteral("Elephant"), 30, true), QStringLiteral("white"));
    title->setAlignment(Qt::AlignCenter);
    kit::fill_x(title, 30);

    const QFont andalus = kit::font(QStringLiteral("Andalus"), 15);
    const QFont button_font = kit::font(QStringLiteral("Arial Rounded MT Bold"), 15);
    const kit::RowLook look{andalus, kit::times(15), QStringLiteral("#ECECEC"),
                            QStringLiteral("#767171")};

    // The folder is shown whole in a read-only field, which scrolls when it is long.
    QLabel* lbl_folder =
        kit::field_label(frame, QStringLiteral("No shop in the folder"), {40, 100}, look);
    txt_folder = kit::text_field(frame, kit::times(13), QStringLiteral("#ECECEC"));
    txt_folder->setText(QDir::toNativeSeparators(folder_));
    txt_folder->setCursorPosition(0);
    kit::make_read_only(txt_folder);
    kit::put(txt_folder, {40, 135, 370});
    kit::name_after(txt_folder, lbl_folder);
    kit::put(kit::label(frame, QStringLiteral("Make a new shop there, or quit."), kit::times(13),
                        QStringLiteral("white")),
             {40, 175});

    QLineEdit* pass_field = kit::text_row(frame, password, QStringLiteral("Admin Password"),
                                          {40, 215}, {40, 250, 370}, look);
    kit::make_masked(pass_field);
    QLineEdit* again_field =
        kit::text_row(frame, password_again, QStringLiteral("The Same Password Again"), {40, 295},
                      {40, 330, 370}, look);
    kit::make_masked(again_field);

    btn_make = kit::button(frame, QStringLiteral("Make New Shop"), button_font,
                           QStringLiteral("#00B0F0"), QStringLiteral("white"));
    kit::put(btn_make, {40, 395, 180, 35});
    btn_quit = kit::button(frame, QStringLiteral("Quit"), button_font, QStringLiteral("#607d8b"),
                           QStringLiteral("white"));
    kit::put(btn_quit, {230, 395, 180, 35});

    // What the bills show, in a panel of its own beside the first: each field shows in grey
    // what it takes when left empty.
    const ims::StoreDetails defaults =
        ims::store_defaults(QFile::encodeName(folder_).toStdString(), false);
    auto* store = kit::panel(root, 2, 910, 90, 400, 480, QStringLiteral("white"));
    auto* heading =
        kit::label(store, QStringLiteral("On Every Bill"),
                   kit::font(QStringLiteral("Elephant"), 20, true), QStringLiteral("white"));
    heading->setAlignment(Qt::AlignCenter);
    kit::fill_x(heading, 30);
    kit::put(
        kit::label(store, QStringLiteral("Each is optional: left empty, it takes the grey text."),
                   kit::times(13), QStringLiteral("white")),
        {40, 70});
    QLineEdit* name_field = kit::text_row(store, store_name, QStringLiteral("Store Name"),
                                          {40, 100}, {40, 135, 320}, look);
    name_field->setPlaceholderText(kit::to_q(defaults.name));
    txt_address =
        kit::area_row(store, QStringLiteral("Store Address"), {40, 175}, {40, 210, 320, 70}, look);
    // An address has no tabs: Tab goes on to the next field, as in the rest of this window.
    txt_address->setTabChangesFocus(true);
    std::string address_lines = defaults.address;
    if (!address_lines.empty() && address_lines.back() == '\n') address_lines.pop_back();
    txt_address->setPlaceholderText(kit::to_q(address_lines));
    QLineEdit* web_field = kit::text_row(store, web, QStringLiteral("Web Address (footer)"),
                                         {40, 295}, {40, 330, 320}, look);
    web_field->setPlaceholderText(kit::to_q(defaults.web));
    QLineEdit* email_field = kit::text_row(store, email, QStringLiteral("Email (footer)"),
                                           {40, 375}, {40, 410, 320}, look);
    email_field->setPlaceholderText(kit::to_q(defaults.email));

    connect(btn_make, &QPushButton::clicked, this, [this] { make_shop(); });
    connect(btn_quit, &QPushButton::clicked, this, [this] { quit(); });
    for (QLineEdit* field : {pass_field, again_field, name_field, web_field, email_field})
        connect(field, &QLineEdit::returnPressed, this, [this] { make_shop(); });
    // The passwords first, as the one thing asked for; then what the bills show; then the
    // buttons.
    QWidget::setTabOrder(again_field, name_field);
    QWidget::setTabOrder(name_field, txt_address);
    QWidget::setTabOrder(txt_address, web_field);
    QWidget::setTabOrder(web_field, email_field);
    QWidget::setTabOrder(email_field, btn_make);
    QWidget::setTabOrder(btn_make, btn_quit);
    pass_field->setFocus();
}

void NoShopWindow::make_shop() {
    kit::unguarded("new shop", [this] {
        std::string first = password.get();
        std::string again = password_again.get();
        const bool same = first == again;
        wipe(again);
        // The password rules of ims-setup, which reads it from one line, for a shop made either
        // way; checked here so that the answer comes at once.
        QString refusal;
        if (first.empty())
            refusal = QStringLiteral("The password must not be empty");
        else if (!same)
            refusal = QStringLiteral("The two passwords differ");
        else if (first.find_first_of("\r\n") != std::string::npos)
            refusal = QStringLiteral("The password must be a single line");
        else if (ims::admin_password_refusal(first))  // not empty: too short
            refusal = QStringLiteral("The password must be at least 8 characters");
        if (!refusal.isEmpty()) {
            wipe(first);
            kit::error(root, QStringLiteral("Error"), refusal);
            return;
        }

        ims::NewShop shop;
        shop.folder = QFile::encodeName(folder_).toStdString();
        shop.program_folder = QFile::encodeName(program_folder_).toStdString();
        shop.store.name = store_name.get();
        // An empty area reads as one line break: no address given.
        if (!txt_address->toPlainText().isEmpty())
            shop.store.address = kit::area_value(txt_address);
        shop.store.web = web.get();
        shop.store.email = email.get();
        ims::MadeShop made;
        try {
            // A copy, which the core wipes; this one is wiped here (a moved-from short text
            // would keep its bytes).
            made = ims::make_shop(shop, [&first] { return first; });
        } catch (const ims::SetupError& e) {
            wipe(first);
            kit::error(
                root, QStringLiteral("Error"),
                QStringLiteral("The shop could not be made: ") + QString::fromLocal8Bit(e.what()));
            return;
        }
        wipe(first);
        password.set("");
        password_again.set("");
        kit::info(root, QStringLiteral("Success"),
                  QStringLiteral("The new shop is ready. Log in with the ID ") +
                      QString::fromStdString(made.accounts.front().eid) +
                      QStringLiteral(" and the password you chose."));
        if (made_) made_();
        root->close();
    });
}

void NoShopWindow::quit() {
    root->close();
}

NoShopWindow* start_no_shop_window(const QString& folder, const QString& program_folder,
                                   std::function<void()> made) {
    QWidget* root =
        kit::main_window(nullptr, QStringLiteral("New Shop"), QStringLiteral("#fafafa"));
    return new NoShopWindow(root, folder, program_folder, std::move(made));
}
