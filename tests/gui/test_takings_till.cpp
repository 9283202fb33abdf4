// The takings of bills that the real till saved: whatever the till writes, the takings read
// back, with its odd names, its store address of several lines and its exact amounts.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

#include "data/takings.h"
#include "pos/billing.h"
#include "support/shop.h"

using ims::test::ShopFolder;
using ims::test::Till;

namespace {

void set_store(const ShopFolder& folder, const std::string& name, const std::string& address) {
    SQLite::Database db = folder.db();
    db.exec("DELETE FROM storeinfo");
    SQLite::Statement insert(
        db, "INSERT INTO storeinfo (sid, store_name, license, address) VALUES ('1', ?, 'L-1', ?)");
    insert.bind(1, name);
    insert.bind(2, address);
    insert.exec();
}

// One sale from an emptied cart; names are pasted, since a line break cannot be typed.
void sale(Till& till, const std::vector<std::pair<std::string, QString>>& lines,
          const QString& customer) {
    QTest::mouseClick(till.bill->btn_clear_all, Qt::LeftButton);
    for (const auto& [pid, qty] : lines) till.sell(pid, qty);
    till.bill->var_cname.widget()->setText(customer);
    till.bill->var_contact.widget()->setText(QStringLiteral("+60\t12"));
    till.generate();
}

}  // namespace

class TakingsOfTillBills : public QObject {
    Q_OBJECT
private slots:
    void what_the_till_saved_adds_up();
};

void TakingsOfTillBills::what_the_till_saved_adds_up() {
    ShopFolder folder;
    set_store(folder, " Corner Shop ", "Unit 4\n12 High Street\nSpringfield\n");
    const std::string rice = folder.add_product("Rice", "12.50", "100");
    const std::string tea = folder.add_product("Green Tea", "0.1", "100");
    const std::string tab = folder.add_product("Tea\tLeaf", "2", "100");
    const std::string broken = folder.add_product("Two\nLines\tRm.5", "3", "100");
    const std::string huge = folder.add_product("Gold", "1e16", "100");
    Till till;

    folder.clock = {2024, 3, 5, 14, 7, 9};
    sale(till, {{rice, QStringLiteral("007")}, {tea, QStringLiteral("3")}},
         QStringLiteral("Alice"));
    folder.clock = {2024, 3, 5, 18, 30, 0};
    sale(till,
         {{tea, QStringLiteral("3")}, {tab, QStringLiteral("2")}, {broken, QStringLiteral("1")}},
         QStringLiteral("Zo\u00eb\nO'Neil"));
    folder.clock = {2024, 3, 6, 9, 0, 0};
    sale(till, {{rice, QStringLiteral("-2")}, {huge, QStringLiteral("1")}}, QStringLiteral("Bob"));

    const ims::Takings t = ims::read_takings("bill", {});
    QVERIFY(t.left_out.empty());
    QVERIFY(t.disagreeing.empty());
    QCOMPARE(t.bills, std::size_t{3});
    QCOMPARE(t.days.size(), std::size_t{2});
    // The bill amounts as the till wrote them: 87.8 and 7.3, the double sums of their lines;
    // the next day -25.0 + 1e+16, which as a double is 9999999999999976.0.
    QCOMPARE(t.days[0].bills, std::size_t{2});
    QCOMPARE(t.days[0].takings.exact_text(), std::string("95.10"));
    QCOMPARE(t.days[1].takings.exact_text(), std::string("9999999999999976.00"));
    QCOMPARE(t.days[0].products.size(), std::size_t{4});
    QCOMPARE(t.days[0].products[0].product, std::string("Rice"));
    QCOMPARE(t.days[0].products[0].units.get_str(), std::string("7"));
    QCOMPARE(t.days[0].products[1].product, std::string("Tea\tLeaf"));
    QCOMPARE(t.days[0].products[2].product, std::string("Two\nLines\tRm.5"));
    QCOMPARE(t.days[0].products[3].product, std::string("Green Tea"));
    QCOMPARE(t.days[0].products[3].units.get_str(), std::string("6"));
    QCOMPARE(t.days[0].products[3].amount.exact_text(), std::string("0.60000000000000008"));
    QCOMPARE(t.products.size(), std::size_t{5});
    QCOMPARE(t.products[0].product, std::string("Gold"));
    QCOMPARE(t.products[1].product, std::string("Rice"));
    QCOMPARE(t.products[1].units.get_str(), std::string("5"));
    QCOMPARE(t.products[1].amount.exact_text(), std::string("62.50"));
    QCOMPARE(t.takings.exact_text(), std::string("10000000000000071.10"));
}

QTEST_MAIN(TakingsOfTillBills)
#include "test_takings_till.moc"
