// The billing window's product table at shop scale against its floor: BillClass::show and a
// BillClass::search that matches every product, each end to end (query, rows, model refill and
// the view's layout and paint), against reading the same rows through the bare SQLite C API
// into std::string values. Each pair runs in the same process, in a real window (offscreen),
// and the ratios are printed at the end, since the ratio is what counts on any machine.
//
// The table must not work per row: alongside the times, each refill reports how many cells
// the view painted and how many row sizes it asked for, and a last benchmark times the view's
// layout at 1,000 and at 100,000 rows.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/schema.h"
#include "fixture.h"
#include "kit/dialogs.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"

namespace fs = std::filesystem;

namespace {

using ims::bench::kActiveProducts;
using ims::bench::kActiveQuery;
using ims::bench::kSearchQuery;

// Every product's name holds it, so the search matches every active product.
const char* const kSearchText = "pack";

// A dialog would wait for a click that never comes: note it and answer No instead.
class DialogLog : public ims::kit::DialogSeam {
public:
    int count = 0;
    std::string last;

    void error(QWidget*, const QString& title, const QString& text) override { note(title, text); }
    void info(QWidget*, const QString& title, const QString& text) override { note(title, text); }
    bool confirm(QWidget*, const QString& text) override {
        note(QStringLiteral("Confirm"), text);
        return false;
    }

private:
    void note(const QString& title, const QString& text) {
        ++count;
        last = (title + QStringLiteral(": ") + text).toStdString();
    }
};

// The table's own kind of delegate, counting what the view asks of it: cells painted and row
// sizes measured. With uniform row heights both follow the rows on screen, not the rows held.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    mutable long paints = 0;
    mutable long size_hints = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++paints;
        QStyledItemDelegate::paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++size_hints;
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

// A shop folder with 100,000 active products, made the working directory, and one billing
// window open on it. Made once per run in a temporary folder and removed at exit.
struct Fixture {
    ims::bench::ShopData data{"billing", std::string(" ") + kSearchText + " "};
    fs::path previous_dir;
    DialogLog dialogs;
    QWidget* root = nullptr;
    BillClass* bill = nullptr;
    CountingDelegate* delegate = nullptr;

    Fixture() : previous_dir(fs::current_path()) {
        const fs::path& dir = data.dir();
        fs::create_directory(dir / "images");
        for (const char* name : {"catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg",
                                 "kitten.jpg", "kitten2.jpg"})
            fs::copy_file(fs::path(IMS_ASSETS) / name, dir / "images" / name);
        {
            SQLite::Database db = ims::open_db(data.db_path());
            ims::insert_store(db, {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"});
        }

        fs::current_path(dir);
        ims::kit::set_dialog_seam(&dialogs);
        root = ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                     QStringLiteral("white"));
        bill = new BillClass(root);
        delegate = new CountingDelegate(bill->product_Table);
        bill->product_Table->setItemDelegate(delegate);
        QCoreApplication::processEvents();
    }
    ~Fixture() {
        delete root;
        ims::kit::set_dialog_seam(nullptr);
        std::error_code ec;
        fs::current_path(previous_dir, ec);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

// Made on first use, after the QApplication; dropped in main() before the QApplication goes.
std::unique_ptr<Fixture> the_fixture;

Fixture& fixture() {
    if (!the_fixture) the_fixture = std::make_unique<Fixture>();
    return *the_fixture;
}

// The least a refill can do: open, prepare, bind, step, and keep each cell's text as a
// std::string.
std::size_t read_bare(const char* sql, const char* pattern) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(ims::kDatabaseFile, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the bench database");
    }
    sqlite3_busy_timeout(db, ims::kBusyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot prepare the bench query");
    }
    sqlite3_bind_text(stmt, 1, "Active", -1, SQLITE_STATIC);
    if (pattern != nullptr) sqlite3_bind_text(stmt, 2, pattern, -1, SQLITE_STATIC);
    std::vector<std::string> values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < 5; ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            values.emplace_back(text != nullptr ? text : "", static_cast<std::size_t>(size));
        }
    }
    benchmark::DoNotOptimize(values.data());
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values.size() / 5;
}

// Runs one refill of the product table and lets the view lay itself out and paint once, as
// the event loop does right after the button's action. Returns the seconds the view took.
template <typename Refill>
double refill_and_lay_out(Refill&& refill) {
    refill();
    const auto start = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the view did in the last refill, next to the rows it holds.
void report_view(benchmark::State& state, Fixture& f, long paints, long size_hints,
                 double layout_seconds) {
    ims::kit::RecordTable* table = f.bill->product_Table;
    state.counters["rows"] = static_cast<double>(table->rows().size());
    state.counters["layout_ms"] =
        benchmark::Counter(layout_seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["cells_painted"] =
        benchmark::Counter(static_cast<double>(paints), benchmark::Counter::kAvgIterations);
    state.counters["size_hints"] =
        benchmark::Counter(static_cast<double>(size_hints), benchmark::Counter::kAvgIterations);
    // No widget per row: the viewport holds none at all.
    state.counters["row_widgets"] =
        static_cast<double>(table->viewport()->findChildren<QWidget*>().size());
    // The scroll range covers every row once the layout has run.
    state.counters["scroll_max"] = static_cast<double>(table->verticalScrollBar()->maximum());
    if (!table->uniformRowHeights()) state.SkipWithError("the table measures every row");
}

bool dialog_shown(benchmark::State& state, const Fixture& f, int before) {
    if (f.dialogs.count == before) return false;
    state.SkipWithError(("a dialog was raised: " + f.dialogs.last).c_str());
    return true;
}

void BM_ActiveProducts_BareSqlite(benchmark::State& state) {
    fixture();
    std::size_t rows = 0;
    for (auto _ : state) rows = read_bare(kActiveQuery, nullptr);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Show_BillClass(benchmark::State& state) {
    Fixture& f = fixture();
    const int dialogs = f.dialogs.count;
    f.delegate->paints = f.delegate->size_hints = 0;
    double layout = 0;
    for (auto _ : state) layout += refill_and_lay_out([&] { f.bill->show(); });
    if (dialog_shown(state, f, dialogs)) return;
    report_view(state, f, f.delegate->paints, f.delegate->size_hints, layout);
}

void BM_SearchProducts_BareSqlite(benchmark::State& state) {
    fixture();
    const std::string pattern = std::string("%") + kSearchText + "%";
    std::size_t rows = 0;
    for (auto _ : state) rows = read_bare(kSearchQuery, pattern.c_str());
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Search_BillClass(benchmark::State& state) {
    Fixture& f = fixture();
    f.bill->var_search.set(kSearchText);
    const int dialogs = f.dialogs.count;
    f.delegate->paints = f.delegate->size_hints = 0;
    double layout = 0;
    for (auto _ : state) layout += refill_and_lay_out([&] { f.bill->search(); });
    if (dialog_shown(state, f, dialogs)) return;
    report_view(state, f, f.delegate->paints, f.delegate->size_hints, layout);
}

// The view alone: a refill with rows already in hand, then one layout and paint. Only the
// layout is timed; if the view did work per row, 100,000 rows would cost 100 times 1,000.
void BM_ViewLayout(benchmark::State& state) {
    Fixture& f = fixture();
    f.bill->show();  // every active product, whatever the benchmark before left in the table
    std::vector<ims::Row> rows;
    for (const ims::Row& r : f.bill->product_Table->rows()) {
        if (rows.size() == static_cast<std::size_t>(state.range(0))) break;
        rows.push_back(r);
    }
    if (rows.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the table holds fewer rows than asked for");
        return;
    }
    f.delegate->paints = f.delegate->size_hints = 0;
    double layout = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ims::Row> copy = rows;
        f.bill->product_Table->refill(std::move(copy));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        layout += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report_view(state, f, f.delegate->paints, f.delegate->size_hints, layout);
}

BENCHMARK(BM_ActiveProducts_BareSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show_BillClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchProducts_BareSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_BillClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayout)->Arg(1000)->Arg(kActiveProducts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The window is real but never reaches a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // glibc moves its trim and mmap thresholds as large blocks come and go, so a figure would
    // depend on what ran before it: the first floor paid for fresh pages each time and came
    // out half as fast again as the same floor run later. Fixed thresholds keep the heap's
    // pages, and every figure, the floors included, measures the reading alone.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ims::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    the_fixture.reset();
    reporter.print_ratios(
        "Ratio to the floor (1.00 = as fast as the bare call; at most 3 for a refill):",
        {
            {"show, 100,000 products", "BM_Show_BillClass", "BM_ActiveProducts_BareSqlite"},
            {"search matching all", "BM_Search_BillClass", "BM_SearchProducts_BareSqlite"},
            {"view layout, 100k / 1k", "BM_ViewLayout/100000", "BM_ViewLayout/1000"},
        });
    return 0;
}
