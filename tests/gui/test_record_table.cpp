// The record table's model under Qt's own model tester, which checks every answer the model
// gives (counts, indexes, parents, data, headings) whenever it changes: a fill, a refill of
// either kind of rows, emptying, a table large enough to leave a fresh rows' header behind,
// and rows wider or narrower than the columns.
#include <QAbstractItemModelTester>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "data/text_rows.h"
#include "kit/record_table.h"

using namespace ims;

namespace {

// The cells a model shows, row by row, read through its own interface.
std::vector<std::vector<QString>> shown(const QAbstractItemModel* model) {
    std::vector<std::vector<QString>> cells;
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(model->index(r, c).data(Qt::DisplayRole).toString());
        cells.push_back(std::move(row));
    }
    return cells;
}

}  // namespace

class RecordTableModelTest : public QObject {
    Q_OBJECT
private slots:
    void model_stays_consistent_through_every_change();
};

void RecordTableModelTest::model_stays_consistent_through_every_change() {
    QWidget panel;
    panel.resize(360, 350);
    kit::RecordTable table(&panel, {{"sid", "Store ID.", 90}, {"store_name", "Store Name", 100}},
                           {});
    QAbstractItemModel* model = table.model();
    QVERIFY(model != nullptr);
    // From here on the tester checks the model at once and again after each change.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Store ID."));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Store Name"));
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());  // rows are not numbered
    QVERIFY(!model->index(0, 0).isValid());

    // A fill.
    table.refill(std::vector<Row>{{"1", "Mart"}, {"2", "Shop"}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}, {"2", "Shop"}}));

    // A refill with rows as read, more of them.
    TextRows read;
    for (const char* id : {"10", "11", "12"}) read.add_row({id, std::string("Store ") + id});
    table.refill(std::move(read));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(2, 1).data().toString(), QString("Store 12"));

    // Rows wider than the columns keep their extra values unseen; a shorter row shows an empty
    // cell where it has no value.
    table.refill(std::vector<Row>{{"1", "Mart", "extra", "more"}, {"3"}, {}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}, {"3", ""}, {"", ""}}));
    QVERIFY(!model->index(0, 2).isValid());
    QCOMPARE(table.rows().width(0), std::size_t(4));
    QCOMPARE(table.rows().cell(0, 3), std::string_view("more"));

    // Emptied.
    table.refill(std::vector<Row>{});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->index(0, 0).isValid());

    // Past the size after which a shortening refill leaves a fresh rows' header behind, then
    // shortened.
    TextRows many;
    for (int i = 0; i < 65537; ++i) many.add_row({std::to_string(i), "Store"});
    table.refill(std::move(many));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 65537);
    QCOMPARE(model->index(65536, 0).data().toString(), QString("65536"));
    table.refill(std::vector<Row>{{"1", "Mart"}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}}));
    QCOMPARE(table.model(), model);  // the same model throughout
}

QTEST_MAIN(RecordTableModelTest)
#include "test_record_table.moc"
