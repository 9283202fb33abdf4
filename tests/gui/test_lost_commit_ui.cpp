// What the cashier sees when a sale's COMMIT goes unanswered on a server shop: an error that
// the bill is kept and must not be billed again; the next Generate asks the server, tells
// whether the bill was saved or not sold, and sells nothing else; only the Generate after it
// sells the cart once more. Through a relay to the private server that loses the COMMIT or
// its answer.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "data/bills.h"
#include "pos/billing.h"
#include "server/commit_relay.h"
#include "server/private_server.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::CommitRelay;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::ShopFolder;
using ims::test::Till;

namespace {

const QString kUnanswered = QStringLiteral(
    "The server did not answer the sale. Bill 5172733 is kept and is saved as soon as the server "
    "answers; do not bill this cart again.");

std::vector<std::string> entries(const ShopFolder& shop) {
    std::vector<std::string> names = ims::list_folder(shop.file("bill").toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// A server shop with one product of stock 10, a till on it whose connections go through the
// relay, and three of the product in its cart for Alice.
struct LostLinkShop {
    ShopFolder folder{ShopFolder::Full, ShopFolder::Where::server};
    std::string rice = folder.add_product("Rice", "2", "10");
    CommitRelay relay{ims::test::PrivateServer::shared().folder()};
    ims::Shop shop = through_relay();
    Till till{shop};

    LostLinkShop() {
        till.sell(rice, QStringLiteral("3"));
        till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    }
    ims::Shop through_relay() const {
        ims::ShopSettings settings;
        settings.database_server = relay.conninfo(folder.place().server);
        return ims::Shop({}, settings);
    }
    void generate() {
        folder.dialogs.clear();
        till.generate();
    }
};

}  // namespace

class LostCommitWindow : public QObject {
    Q_OBJECT
private slots:
    void answer_lost_the_bill_is_saved_at_the_next_generate();
    void commit_lost_the_bill_is_not_sold();
    void server_away_the_bill_waits();
};

void LostCommitWindow::answer_lost_the_bill_is_saved_at_the_next_generate() {
    LostLinkShop s;
    s.relay.arm(CommitRelay::Lose::answer);
    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Error, "Error", kUnanswered);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
    const std::vector<std::string> kept = entries(s.folder);
    QCOMPARE(kept.size(), std::size_t{1});
    QCOMPARE(ims::hidden_bill_number(kept[0]), std::optional<std::int64_t>(5172733));
    QCOMPARE(s.till.bill->chk_print, 0);  // nothing to print until it is saved
    QCOMPARE(s.till.area(), std::string("\n"));

    // The next Generate asks the server, which has the sale: saved, and nothing more sold.
    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "The server answered: bill 5172733 is saved.");
    QCOMPARE(entries(s.folder), std::vector<std::string>{"5172733.txt"});
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
    QCOMPARE(s.till.bill->chk_print, 1);
    QCOMPARE(s.till.bill->invoice, std::int64_t{5172733});
    QVERIFY(s.till.area().find("5172733") != std::string::npos);

    // Generate once more: the cashier bills the cart again, a bill of its own, the same stock
    // written as after any saved bill.
    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(entries(s.folder), (std::vector<std::string>{"5172733.txt", "5172734.txt"}));
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
}

void LostCommitWindow::commit_lost_the_bill_is_not_sold() {
    LostLinkShop s;
    s.relay.arm(CommitRelay::Lose::commit);
    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Error, "Error", kUnanswered);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"10", "Active"}));
    QCOMPARE(entries(s.folder).size(), std::size_t{1});

    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Bill",
                      "The server answered: bill 5172733 was not saved, and nothing of it was "
                      "sold. Generate the bill again to sell this cart.");
    QVERIFY(entries(s.folder).empty());
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"10", "Active"}));
    QCOMPARE(s.till.bill->chk_print, 0);

    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(entries(s.folder), std::vector<std::string>{"5172733.txt"});
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
}

// While the server cannot be reached, Generate sells nothing and says the bill still waits.
void LostCommitWindow::server_away_the_bill_waits() {
    LostLinkShop s;
    s.relay.arm(CommitRelay::Lose::answer);
    s.generate();
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    server.stop();
    s.generate();
    const DialogCall away = s.folder.dialogs.last();
    server.start();
    QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});
    QCOMPARE(away.kind, DialogCall::Error);
    QCOMPARE(away.title, QStringLiteral("Error"));
    QVERIFY2(away.text.startsWith(QStringLiteral(
                 "The server has not answered for bill 5172733 yet. It is kept and is saved as "
                 "soon as the server answers; do not bill this cart again.\n\nError due to : ")),
             qPrintable(away.text));
    QCOMPARE(entries(s.folder).size(), std::size_t{1});

    s.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "The server answered: bill 5172733 is saved.");
    QCOMPARE(entries(s.folder), std::vector<std::string>{"5172733.txt"});
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    LostCommitWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_lost_commit_ui.moc"
