#pragma once
// The billing window: the shop's till. One window serves one sale at a time; several may be
// open at once, each with its own cart.
//
// The class is split over three files by panel: billing.cpp (window, product picker, customer
// panel, cart), billing_bill.cpp (bill panel, generation, saving, printing) and
// billing_calc.cpp (the pocket calculator).

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/shop.h"
#include "kit/form.h"
#include "kit/look.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/bill_text.h"
#include "pos/cart.h"
#include "pos/offline_sale.h"
#include "pos/sale.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class BillClass : public QObject {
    Q_OBJECT
public:
    // Builds the window in root (a main-size window) and runs show and update_date_time; the
    // window works in shop, which outlives it. Throws when building fails (a missing picture);
    // root then keeps what was built.
    BillClass(QWidget* root, const ims::Shop& shop);
    ~BillClass() override;

    // Product picker.
    void show();
    void search();
    void get_data();
    void refresh_pick();  // the picked product's stock as the table now lists it
    void update_date_time();
    void logout();

    // Cart and totals.
    void add_update_cart();
    void show_cart();
    void bill_updates();
    void get_data_cart();
    void clear_cart();
    void clear_all();

    // Bill generation and printing.
    void generate_bill();
    // The bill's three parts, composed in this order, then sold with its stock.
    void bill_top();
    bool bill_middle();  // false when a line does not read (reported): the bill stops there
    void bill_bottom();
    bool sell();  // false when the stock was not written (reported): the bill stops there
    void print_bill();

    // Calculator.
    void get_input(const std::string& key);
    void clear_cal();
    void perform_cal();

    // ---- members (public so that tests can read the window's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::Cart cart_list;
    int chk_print = 0;

    ims::kit::TextVar var_search;
    ims::kit::TextVar var_cname;
    ims::kit::TextVar var_contact;
    std::string var_pid;  // never shown
    ims::kit::TextVar var_pname;
    ims::kit::TextVar var_price;
    ims::kit::TextVar var_qty;
    std::string var_stock;  // shown only through lbl_inStock
    ims::kit::DisplayVar var_cal_input;

    ims::Totals totals;  // bill_amnt, discount, net_pay
    std::int64_t invoice = 0;
    bool has_invoice = false;
    // The last bill as composed, without the final line break the file adds: what was saved,
    // and what Print sends while the bill area still shows it unedited.
    std::string bill_text;
    ims::WrittenStock stock_written;  // what this window's bills wrote, for a repeated bill
    // Told at each step of every bill this window saves (BillStep), for a test that stops the
    // sale there; nothing by default.
    std::function<void(ims::BillStep)> bill_steps;

    // Selling while a server shop's server cannot be reached (pos/billing_offline.cpp): the
    // window's sales go into the till's queue (pos/offline_sale.h), Show All and Search answer
    // from the product list last read, and a check every few seconds, off the window's thread,
    // notices the server going away while the till is idle and sends the queue once it answers
    // again.
    bool offline() const;               // the server was away at the last look
    std::size_t sales_waiting() const;  // the till's queue, as last counted
    // Told at each step of every offline sale and of sending each queued sale (the latter on
    // the sending thread), for a test that stops it there; nothing by default.
    std::function<void(ims::OfflineStep)> offline_steps;
    std::function<void(ims::SendStep)> send_steps;
    // How often the server is looked for: by a till that can sell offline whenever its window
    // is open, and by any till of a server shop while sales wait.
    static int& offline_check_ms();

    ims::kit::TitleBar title_bar;
    QLabel* lbl_clock = nullptr;
    ims::kit::RecordTable* product_Table = nullptr;
    ims::kit::RecordTable* CartTable = nullptr;
    QLabel* cartTitle = nullptr;
    QLabel* lbl_inStock = nullptr;
    QLabel* lbl_amnt = nullptr;
    QLabel* lbl_discount = nullptr;
    QLabel* lbl_net_pay = nullptr;
    QPlainTextEdit* txt_bill_area = nullptr;
    QLabel* footer = nullptr;

    // Buttons, in the order they are created.
    QPushButton* btn_search = nullptr;
    QPushButton* btn_show_all = nullptr;
    QPushButton* btn_clear_cart = nullptr;
    QPushButton* btn_add_cart = nullptr;
    QPushButton* btn_print = nullptr;
    QPushButton* btn_clear_all = nullptr;
    QPushButton* btn_generate = nullptr;
    QPushButton* btn_eq = nullptr;
    QPushButton* btn_c = nullptr;

private:
    // The bill being composed, and the stock its lines write; its number is the clock's until
    // the sale settles it.
    ims::BillContent bill_;
    std::vector<ims::StockWrite> bill_writes_;
    // Why the last bill, whose stock was written, waits under its hidden name; empty when it
    // was saved.
    std::string bill_failure_;
    // Sales whose commit went unanswered, oldest first: until each is settled, Generate
    // settles them instead of selling, so that a cart is never sold twice for one bill.
    std::vector<ims::PendingBill> pending_bills_;
    bool unknown_sale_ = false;  // the last sell() ended with an unknown outcome
    // The connection bill_top read the store row on, which the sale goes on with; let go when
    // the generation ends.
    std::optional<ims::Connection> sale_db_;
    // This window's bills placed whose records go with its next sale (pos/sale.h).
    std::vector<std::string> placed_bills_;
    void settle_pending_bills();  // billing_bill.cpp
    QString bill_shown_;          // the bill area's raw text right after bill_text was put in
    void show_bill();
    std::string bill_area_text() const;
    void settle_bills();  // billing_bill.cpp

    // Offline selling (billing_offline.cpp).
    struct Offline;
    std::shared_ptr<Offline> offline_;         // shared only so that its type can stay in its file
    std::vector<ims::QueuedLine> bill_lines_;  // the bill's lines, as an offline sale keeps them
    bool listed_ = false;  // the product table holds a listing read from the database
    void start_offline();
    bool can_sell_offline() const;
    void go_offline(const std::string& reason);
    void remember_store(const ims::BillStore& store);
    std::optional<ims::BillStore> remembered_store() const;
    bool sell_offline(const ims::BillContent& bill);
    void lower_listed_stock(const std::vector<ims::QueuedLine>& lines);
    void check_server();
    void take_check_result();
    void show_offline_notice();
    // Reads the product list from the server (Show All, Search): false, with nothing read, when
    // the window is offline or goes offline now because the server is away (a till that can
    // sell offline then answers from its last listing); otherwise the action's database rules.
    bool list_from_server(const char* action, const std::function<void(ims::Connection&)>& read);
    void listed_whole();                                // the table shows the whole list just read
    void listed_search(const ims::TextRows& found);     // a search read these rows
    void show_last_listing();                           // Show All while offline
    void search_last_listing(const std::string& text);  // Search while offline

    // Panel builders, each in the file of its panel; called by the constructor in map order.
    void build_product_panel();
    void build_customer_panel();
    void build_cal_cart_panel();
    void build_cal_frame(ims::kit::Panel* cal_cart);  // billing_calc.cpp
    void build_cart_frame(ims::kit::Panel* cal_cart);
    void build_add_cart_panel();
    void build_bill_panel();  // billing_bill.cpp
    void build_bill_menu_panel();
    void build_bill_menu_buttons(ims::kit::Panel* menu);  // billing_bill.cpp
    void build_footer();
};
