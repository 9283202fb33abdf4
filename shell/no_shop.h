#pragma once
// The window shown when the program is started on a shop folder (--shop) that holds no shop:
// it says so and offers two ways on. "Make New Shop" asks for the Admin password twice (at least
// 8 characters) and, beside it, what the bills show: the store's name and address and the
// billing window's footer lines, each optional, its default shown in grey in the empty field.
// It makes the shop there as ims-setup does (data/shop_make.h), then start-up goes on as usual;
// "Quit" closes the window, which ends the program.

#include <QObject>
#include <QString>

#include <functional>

#include "kit/form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// True when the folder holds a shop: an ims.db there that is not an empty file (the till makes
// an empty one when it is started where there is none), or an ims.ini that names the database
// server holding the shop's tables.
bool holds_shop(const QString& folder);

class NoShopWindow : public QObject {
    Q_OBJECT
public:
    // Builds the window in root. program_folder is the running program's folder, beside which
    // the new shop's pictures are looked for (data/shop_pictures.h); made() runs once the new
    // shop is ready, before this window closes.
    NoShopWindow(QWidget* root, const QString& folder, const QString& program_folder,
                 std::function<void()> made);

    void make_shop();  // "Make New Shop", or Enter in a one-line field
    void quit();       // "Quit"

    QWidget* root;
    ims::kit::TextVar password;
    ims::kit::TextVar password_again;
    // The store's details; an empty one takes the default its field shows in grey.
    ims::kit::TextVar store_name;
    QPlainTextEdit* txt_address = nullptr;
    ims::kit::TextVar web;
    ims::kit::TextVar email;
    QLineEdit* txt_folder = nullptr;
    QPushButton* btn_make = nullptr;
    QPushButton* btn_quit = nullptr;

private:
    QString folder_;
    QString program_folder_;
    std::function<void()> made_;
};

// Opens the window as the application's main window.
NoShopWindow* start_no_shop_window(const QString& folder, const QString& program_folder,
                                   std::function<void()> made);
