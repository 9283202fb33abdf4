// Takings from the bill files: the report and the CSV over small bill folders, and the command
// ims-takings with its chart, run as a child. Reading one bill, the sums, the dates and the
// terminal's texts have tests of their own (test_bill_reader, test_decimal_sum, ...).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bill_samples.h"
#include "data/takings.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using ims::test::bill;
using ims::test::date;
using ims::test::edited;
using ims::test::R;
using ims::test::read_file;
using ims::test::TempFolder;

namespace {

using ims::test::write_file;

// A shop folder holding bill/ with the given files.
struct Shop {
    explicit Shop(const std::map<std::string, std::string>& files) {
        fs::create_directory(bill_dir());
        for (const auto& [name, text] : files) write_file(bill_dir() / name, text);
    }
    fs::path bill_dir() const { return folder.path / "bill"; }
    TempFolder folder{"takings"};
};

}  // namespace

// ---- the takings of bill folders ------------------------------------------------------------

TEST(Takings, BillFolders) {
    const std::string jan31 = bill("1163125", "31/01/2024", {{"Tea", "2", "4.0"}}, "4.0");
    const std::string feb01 = bill("1112024", "01/02/2024", {{"Tea", "1", "2.0"}}, "2.0");
    const std::string feb29 = bill("29122024", "29/02/2024", {{"Rice", "1", "12.5"}}, "12.5");
    const std::string mar01 = bill("1032024", "01/03/2024", {{"Rice", "3", "37.5"}}, "37.5");
    const struct {
        std::string what;
        std::map<std::string, std::string> files;
        ims::Period period;
        std::string report;  // after its heading
        std::string csv;     // when the case checks it
    } cases[] = {
        {"one day",
         {{"5172733.txt",
           bill("5172733", "05/03/2024", {{"Rice", "007", "87.5"}, {"Tea", "3", "6.0"}}, "93.5")},
          {"5172800.txt",
           bill("5172800", "05/03/2024", {{"Tea", "1", "2.0"}, {"Soap", "2", "90.0"}}, "92.0")},
          {"notes.text", "not a bill"},
          {".5172801.txt.Ab12Cd", "a bill being written"}},
         {},
         "05/03/2024 Tuesday: 2 bills, takings Rm.185.50\n"
         "  units    amount  product\n"
         "      2  Rm.90.00  Soap\n"
         "      7  Rm.87.50  Rice\n"
         "      4   Rm.8.00  Tea\n"
         "\n"
         "Period 05/03/2024: 1 day with bills, 2 bills, takings Rm.185.50\n"
         "  units    amount  product\n"
         "      2  Rm.90.00  Soap\n"
         "      7  Rm.87.50  Rice\n"
         "      4   Rm.8.00  Tea\n"
         "\n"
         "Left out of the totals: none\n",
         "date,bills,takings,product,units,amount\n"
         "2024-03-05,2,185.50,Soap,2,90.00\n"
         "2024-03-05,2,185.50,Rice,7,87.50\n"
         "2024-03-05,2,185.50,Tea,4,8.00\n"},
        {"several days in date order, whatever the file names",
         {{"9.txt", bill("9", "07/03/2024", {{"Tea", "1", "2.0"}}, "2.0")},
          {"10.txt",
           bill("10", "04/03/2024", {{"Tea", "1", "2.0"}, {"Rice", "1", "12.5"}}, "14.5")},
          {"11.txt", bill("11", "04/03/2024", {{"Rice", "2", "25.0"}}, "25.0")}},
         {},
         "04/03/2024 Monday: 2 bills, takings Rm.39.50\n"
         "  units    amount  product\n"
         "      3  Rm.37.50  Rice\n"
         "      1   Rm.2.00  Tea\n"
         "\n"
         "07/03/2024 Thursday: 1 bill, takings Rm.2.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\n"
         "\n"
         "Period 04/03/2024 to 07/03/2024: 2 days with bills, 3 bills, takings Rm.41.50\n"
         "  units    amount  product\n"
         "      3  Rm.37.50  Rice\n"
         "      2   Rm.4.00  Tea\n"
         "\n"
         "Left out of the totals: none\n",
         ""},
        {"a month's days, the month boundaries outside",
         {{"1163125.txt", jan31},
          {"1112024.txt", feb01},
          {"29122024.txt", feb29},
          {"1032024.txt", mar01}},
         {date("01/02/2024"), date("29/02/2024")},
         "01/02/2024 Thursday: 1 bill, takings Rm.2.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\n"
         "\n"
         "29/02/2024 Thursday: 1 bill, takings Rm.12.50\n"
         "  units    amount  product\n"
         "      1  Rm.12.50  Rice\n"
         "\n"
         "Period 01/02/2024 to 29/02/2024: 2 days with bills, 2 bills, takings Rm.14.50\n"
         "  units    amount  product\n"
         "      1  Rm.12.50  Rice\n"
         "      1   Rm.2.00  Tea\n"
         "\n"
         "Left out of the totals: none\n",
         "date,bills,takings,product,units,amount\n"
         "2024-02-01,1,2.00,Tea,1,2.00\n"
         "2024-02-29,1,12.50,Rice,1,12.50\n"},
        {"across the turn of a month, from one day on",
         {{"1163125.txt", jan31}, {"1112024.txt", feb01}},
         {date("31/01/2024"), std::nullopt},
         "31/01/2024 Wednesday: 1 bill, takings Rm.4.00\n"
         "  units   amount  product\n"
         "      2  Rm.4.00  Tea\n"
         "\n"
         "01/02/2024 Thursday: 1 bill, takings Rm.2.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\n"
         "\n"
         "Period 31/01/2024 to 01/02/2024: 2 days with bills, 2 bills, takings Rm.6.00\n"
         "  units   amount  product\n"
         "      3  Rm.6.00  Tea\n"
         "\n"
         "Left out of the totals: none\n",
         ""},
        {"damaged bills counted apart, by date when it reads",
         {{"1112024.txt", feb01},
          {"1163125.txt", jan31.substr(0, jan31.size() - 30)},  // cut short
          {"77.txt", "\x89PNG\r\n\x1a\n"},
          {"78.txt", ""},
          {"1032024.txt", mar01.substr(0, 150)}},  // outside the period
         {std::nullopt, date("29/02/2024")},
         "01/02/2024 Thursday: 1 bill, takings Rm.2.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\n"
         "\n"
         "Period 01/02/2024 to 29/02/2024: 1 day with bills, 1 bill, takings Rm.2.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\n"
         "\n"
         "Left out of the totals: 3 bills that do not follow the bill layout\n"
         "  1163125.txt (31/01/2024): ends in the middle of a line (cut short)\n"
         "  77.txt (date unknown): not UTF-8 (byte 1, line 1)\n"
         "  78.txt (date unknown): empty file\n",
         ""},
        {"bills edited by hand",
         {{"1112024.txt", feb01},
          {"1112025.txt", edited(bill("1112025", "01/02/2024", {{"Tea", "1", "2.0"}}, "2.0"),
                                 "Rm.2.0\n" + R, "Rm.2.00\n" + R)},
          {"1112026.txt", edited(bill("1112026", "01/02/2024", {{"Tea", "1", "2.0"}}, "2.0"),
                                 "Bill Amount\t\t\tRm.2.0", "Bill Amount\t\t\tRm.20.0")},
          {"1112099.txt", bill("1112027", "01/02/2024", {{"Tea", "1", "2.0"}}, "2.0")},
          {"1112024.old.txt", feb01}},
         {},
         "01/02/2024 Thursday: 2 bills, takings Rm.22.00 (1 bill counted by the bill amount, see "
         "below)\n"
         "  units   amount  product\n"
         "      2  Rm.4.00  Tea\n"
         "\n"
         "Period 01/02/2024: 1 day with bills, 2 bills, takings Rm.22.00\n"
         "  units   amount  product\n"
         "      2  Rm.4.00  Tea\n"
         "\n"
         "Left out of the totals: 3 bills that do not follow the bill layout\n"
         "  1112024.old.txt (01/02/2024): its header names bill number 1112024, but the file is "
         "not named 1112024.txt\n"
         "  1112025.txt (01/02/2024): line 12 has the amount \"Rm.2.00\", not written as the till "
         "writes amounts\n"
         "  1112099.txt (01/02/2024): its header names bill number 1112027, but the file is not "
         "named 1112027.txt\n"
         "Counted by their bill amount: 1 bill whose item lines add up to another amount\n"
         "  1112026.txt (01/02/2024): bill amount Rm.20.0, item lines Rm.2.00\n",
         ""},
        {"amounts that doubles do not hold",
         {{"1.txt", bill("1", "05/03/2024", {{"Green Tea", "3", "0.30000000000000004"}},
                         "0.30000000000000004")},
          {"2.txt", bill("2", "05/03/2024", {{"Green Tea", "3", "0.30000000000000004"}},
                         "0.30000000000000004")},
          {"3.txt",
           bill("3", "05/03/2024", {{"Gold", "1", "1e+16"}, {"Green Tea", "1", "0.1"}}, "1e+16")}},
         {},
         "05/03/2024 Tuesday: 3 bills, takings Rm.10000000000000000.60\n"
         "  units                   amount  product\n"
         "      1  Rm.10000000000000000.00  Gold\n"
         "      7                  Rm.0.70  Green Tea\n"
         "\n"
         "Period 05/03/2024: 1 day with bills, 3 bills, takings Rm.10000000000000000.60\n"
         "  units                   amount  product\n"
         "      1  Rm.10000000000000000.00  Gold\n"
         "      7                  Rm.0.70  Green Tea\n"
         "\n"
         "Left out of the totals: none\n",
         "date,bills,takings,product,units,amount\n"
         "2024-03-05,3,10000000000000000.60000000000000008,Gold,1,10000000000000000.00\n"
         "2024-03-05,3,10000000000000000.60000000000000008,Green Tea,7,0.70000000000000008\n"},
        {"a store address of three lines, odd names",
         {{"5172733.txt", bill("5172733", "05/03/2024",
                               {{"Tea\tLeaf", "1", "2.0"},
                                {"=1+1", "1", "1.0"},
                                {"Tea, \"Green\"", "1", "1.0"},
                                {"\x1b[31mRed", "1", "1.0"}},
                               "5.0", "Unit 4\n12 High Street\nSpringfield")}},
         {},
         "05/03/2024 Tuesday: 1 bill, takings Rm.5.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\\x09Leaf\n"
         "      1  Rm.1.00  \\x1b[31mRed\n"
         "      1  Rm.1.00  =1+1\n"
         "      1  Rm.1.00  Tea, \"Green\"\n"
         "\n"
         "Period 05/03/2024: 1 day with bills, 1 bill, takings Rm.5.00\n"
         "  units   amount  product\n"
         "      1  Rm.2.00  Tea\\x09Leaf\n"
         "      1  Rm.1.00  \\x1b[31mRed\n"
         "      1  Rm.1.00  =1+1\n"
         "      1  Rm.1.00  Tea, \"Green\"\n"
         "\n"
         "Left out of the totals: none\n",
         "date,bills,takings,product,units,amount\n"
         "2024-03-05,1,5.00,Tea\tLeaf,1,2.00\n"
         "2024-03-05,1,5.00,\x1b[31mRed,1,1.00\n"
         "2024-03-05,1,5.00,'=1+1,1,1.00\n"
         "2024-03-05,1,5.00,\"Tea, \"\"Green\"\"\",1,1.00\n"},
        {"an empty period",
         {{"1112024.txt", feb01}},
         {date("01/03/2024"), date("31/03/2024")},
         "No bills in this period.\n"
         "\n"
         "Period 01/03/2024 to 31/03/2024: 0 days with bills, 0 bills, takings Rm.0.00\n"
         "\n"
         "Left out of the totals: none\n",
         "date,bills,takings,product,units,amount\n"},
        {"an empty folder",
         {},
         {},
         "No bills in this period.\n\n"
         "Period every bill: 0 days with bills, 0 bills, takings Rm.0.00\n\n"
         "Left out of the totals: none\n",
         ""},
    };
    for (const auto& c : cases) {
        const Shop shop(c.files);
        const ims::Takings t = ims::read_takings(shop.bill_dir(), c.period);
        const std::string report = ims::takings_report(t, "bill");
        const std::size_t heading_end = report.find("\n\n");
        ASSERT_NE(heading_end, std::string::npos) << c.what;
        EXPECT_EQ(report.substr(heading_end + 2), c.report) << c.what;
        if (!c.csv.empty()) {
            EXPECT_EQ(ims::takings_csv(t), c.csv) << c.what;
        }
    }
}

TEST(Takings, HeadingNamesThePeriodAndTheFolder) {
    const Shop shop({{"1.txt", bill("1", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0")},
                     {"2.txt", bill("2", "06/03/2024", {{"Tea", "1", "2.0"}}, "2.0")}});
    const struct {
        ims::Period period;
        std::string heading;
    } cases[] = {
        {{}, "Takings, 04/03/2024 to 06/03/2024, from the bills in /shop/bill\n"},
        {{date("01/03/2024"), std::nullopt},
         "Takings, 01/03/2024 to 06/03/2024, from the bills in /shop/bill\n"},
        {{std::nullopt, date("05/03/2024")},
         "Takings, 04/03/2024 to 05/03/2024, from the bills in /shop/bill\n"},
        {{date("06/03/2024"), date("06/03/2024")},
         "Takings, 06/03/2024, from the bills in /shop/bill\n"},
    };
    for (const auto& c : cases) {
        const std::string report =
            ims::takings_report(ims::read_takings(shop.bill_dir(), c.period), "/shop/bill");
        EXPECT_EQ(report.substr(0, report.find('\n') + 1), c.heading);
    }
}

TEST(Takings, FilesThatCannotBeReadAreLeftOutAndAMissingFolderFails) {
    const Shop shop({{"1.txt", bill("1", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0")}});
    fs::create_directory(shop.bill_dir() / "2.txt");
    ASSERT_EQ(::mkfifo((shop.bill_dir() / "3.txt").c_str(), 0600), 0);
    fs::create_symlink("gone.txt", shop.bill_dir() / "4.txt");
    // A link to a bill elsewhere is no bill of this folder.
    write_file(shop.folder.path / "5.txt", bill("5", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0"));
    fs::create_symlink(shop.folder.path / "5.txt", shop.bill_dir() / "5.txt");
    const ims::Takings t = ims::read_takings(shop.bill_dir(), {});
    EXPECT_EQ(t.bills, 1u);
    ASSERT_EQ(t.left_out.size(), 4u);
    EXPECT_EQ(t.left_out[0].file, "2.txt");
    EXPECT_EQ(t.left_out[0].reason, "is not a plain file");
    EXPECT_EQ(t.left_out[1].reason, "is not a plain file");  // a pipe never holds the reader
    EXPECT_EQ(t.left_out[2].reason, "is a symbolic link (not followed)");
    EXPECT_EQ(t.left_out[3].file, "5.txt");
    EXPECT_EQ(t.left_out[3].reason, "is a symbolic link (not followed)");

    EXPECT_THROW(ims::read_takings(shop.folder.path / "nothing", {}), std::runtime_error);
}

// ---- the command --------------------------------------------------------------------------

namespace {

using Ran = ims::test::ToolResult;

// Runs ims-takings in `cwd` with the arguments; no terminal, and no display named (the tool
// draws its chart offscreen whatever the environment says).
Ran takings_command(const std::vector<std::string>& args, const fs::path& cwd) {
    const TempFolder io("takings-io");
    return ims::test::run_tool(IMS_TAKINGS_EXE, args, "", io.path,
                               {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
                               cwd);
}

const std::string kUsage =
    "usage: ims-takings [--shop [DIR]] [--from DD/MM/YYYY] [--to DD/MM/YYYY] [--csv FILE] "
    "[--chart FILE.png]\n";

}  // namespace

TEST(TakingsCommand, OptionsAndExitStatus) {
    const Shop shop({{"1.txt", bill("1", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0")},
                     {"2.txt", bill("2", "06/03/2024", {{"Rice", "2", "25.0"}}, "25.0")}});
    const std::string dir = shop.folder.path.string();
    const std::string bills = (shop.folder.path / "bill").string();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out_start;  // the first line, or all of it for --help
        std::string err;
    } cases[] = {
        {{"--shop", dir}, 0, "Takings, 04/03/2024 to 06/03/2024, from the bills in " + bills, ""},
        {{"--shop=" + dir, "--from", "05/03/2024"},
         0,
         "Takings, 05/03/2024 to 06/03/2024, from the bills in " + bills,
         ""},
        {{"--to=04/03/2024", "--shop", dir},
         0,
         "Takings, 04/03/2024, from the bills in " + bills,
         ""},
        {{"--help"}, 0, kUsage, ""},
        {{"--shop", dir, "-h"}, 0, kUsage, ""},
        {{"--csv"}, 2, "", "ims-takings: --csv needs a value\n" + kUsage},
        {{"--shop", dir, "--chart"}, 2, "", "ims-takings: --chart needs a value\n" + kUsage},
        {{"--shop="}, 2, "", "ims-takings: --shop needs a folder\n" + kUsage},
        {{"--shop", dir, "--shop", dir}, 2, "", "ims-takings: --shop is given twice\n" + kUsage},
        {{"--from", "1/3/2024"},
         2,
         "",
         "ims-takings: --from: \"1/3/2024\" is not a date (DD/MM/YYYY)\n" + kUsage},
        {{"--to", "29/02/2023"},
         2,
         "",
         "ims-takings: --to: \"29/02/2023\" is not a date (DD/MM/YYYY)\n" + kUsage},
        {{"--from", "06/03/2024", "--to", "05/03/2024"},
         2,
         "",
         "ims-takings: --from 06/03/2024 is after --to 05/03/2024\n" + kUsage},
        {{"--from", "01/03/2024", "--from", "02/03/2024"},
         2,
         "",
         "ims-takings: --from is given twice\n" + kUsage},
        {{"--csv", "a", "--chart", "a"},
         2,
         "",
         "ims-takings: --csv and --chart name the same file\n" + kUsage},
        {{"--days", "3"}, 2, "", "ims-takings: unknown option --days\n" + kUsage},
        {{"-x\x1b"}, 2, "", "ims-takings: unknown option -x\\x1b\n" + kUsage},
        {{dir},
         2,
         "",
         "ims-takings: unexpected argument " + dir + " (the shop folder is given with --shop)\n" +
             kUsage},
        {{"--shop", dir + "/none"},
         2,
         "",
         "ims-takings: cannot read " + dir + "/none/bill: No such file or directory\n"},
        {{"--shop", dir, "--csv", dir + "/none/t.csv"},
         2,
         "Takings, 04/03/2024 to 06/03/2024, from the bills in " + bills,
         "ims-takings: cannot write " + dir + "/none/t.csv: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const Ran r = takings_command(c.args, "/");
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << what;
    }

    // The working directory is the shop by default; the CSV is written beside the report.
    const Ran r = takings_command({"--csv", "t.csv"}, shop.folder.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ims::takings_report(ims::read_takings(shop.bill_dir(), {}), bills));
    EXPECT_EQ(read_file(shop.folder.path / "t.csv"),
              "date,bills,takings,product,units,amount\n"
              "2024-03-04,1,2.00,Tea,1,2.00\n"
              "2024-03-06,1,25.00,Rice,2,25.00\n");

    // A bill left out is in the report, and the status says the totals are short of it.
    write_file(shop.bill_dir() / "3.txt", "\nhalf a bill");
    const Ran partial = takings_command({"--shop", dir}, "/");
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.out.find("\n  3.txt (date unknown): ends in the middle of a line (cut "
                               "short)\n"),
              std::string::npos)
        << partial.out;
}

TEST(TakingsCommand, ChartDrawsOneBarPerDayWithBills) {
    // Three days with bills and a day without between them; one day of returns.
    const Shop shop({{"1.txt", bill("1", "04/03/2024", {{"Tea", "1", "100.0"}}, "100.0")},
                     {"2.txt", bill("2", "05/03/2024", {{"Tea", "-1", "-50.0"}}, "-50.0")},
                     {"3.txt", bill("3", "07/03/2024", {{"Tea", "1", "25.0"}}, "25.0")}});
    const fs::path png = shop.folder.path / "chart.png";
    const Ran r =
        takings_command({"--shop", shop.folder.path.string(), "--chart", png.string()}, "/");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const QImage image(QString::fromStdString(png.string()));
    ASSERT_EQ(image.size(), QSize(1000, 500));
    // The bars are the runs of columns that hold the bar colour: where each starts and ends,
    // and its top and bottom.
    const QRgb bar = qRgb(0x2e, 0x7d, 0x32);
    struct Bar {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    std::vector<Bar> bars;
    for (int x = 0; x < image.width(); ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == bar) {
                if (top < 0) top = y;
                bottom = y;
            }
        if (top < 0) continue;
        if (!bars.empty() && bars.back().right == x - 1) {
            bars.back().right = x;
            EXPECT_EQ(bars.back().top, top) << x;
            EXPECT_EQ(bars.back().bottom, bottom) << x;
        } else {
            bars.push_back({x, x, top, bottom});
        }
    }
    ASSERT_EQ(bars.size(), 3u);
    const auto height = [](const Bar& b) { return b.bottom - b.top + 1; };
    const auto centre = [](const Bar& b) { return (b.left + b.right) / 2.0; };
    // 100, -50 and 25: the heights go 4 : 2 : 1, and the returns hang below the zero line on
    // which the others stand.
    EXPECT_NEAR(height(bars[0]), 2.0 * height(bars[1]), 2);
    EXPECT_NEAR(height(bars[0]), 4.0 * height(bars[2]), 2);
    EXPECT_GT(height(bars[2]), 30);
    EXPECT_EQ(bars[1].top, bars[0].bottom + 2);  // the zero line between them
    EXPECT_EQ(bars[2].bottom, bars[0].bottom);
    // One slot per day: 06/03 stands empty between the second and the third bar.
    const double slot = centre(bars[1]) - centre(bars[0]);
    EXPECT_GT(slot, 100);
    EXPECT_NEAR(centre(bars[2]) - centre(bars[1]), 2 * slot, 2);
    for (const Bar& b : bars) EXPECT_EQ(b.right - b.left, bars[0].right - bars[0].left);

    // Labels below every day's slot and left of the plot: dark text pixels there.
    const auto dark_in = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
            for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
                if (qGray(image.pixel(x, y)) < 100) ++n;
        return n;
    };
    const int below = bars[1].bottom + 8;  // under the lowest bar: the axis labels
    for (int day = 0; day < 4; ++day) {
        const int x = static_cast<int>(centre(bars[0]) + day * slot);
        EXPECT_GT(dark_in(x - 20, below, x + 20, image.height() - 1), 20) << day;
    }
    EXPECT_GT(dark_in(0, 50, 50, 450), 100);   // the amounts, left of the axis
    EXPECT_GT(dark_in(200, 0, 800, 45), 100);  // the title
}

TEST(TakingsCommand, ChartOfAnEmptyPeriodIsStillAPicture) {
    const Shop shop({});
    const fs::path png = shop.folder.path / "chart.png";
    const Ran r = takings_command(
        {"--shop", shop.folder.path.string(), "--chart", png.string(), "--from", "01/03/2024"},
        "/");
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage image(QString::fromStdString(png.string()));
    ASSERT_EQ(image.size(), QSize(1000, 500));
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            ASSERT_NE(image.pixel(x, y), qRgb(0x2e, 0x7d, 0x32));
}

TEST(Takings, ManyBillsReadTogetherAddUpAsOneByOne) {
    // Enough bills for several threads, over a few days and products, some left out.
    std::map<std::string, std::string> files;
    ims::TakingsCounter one_by_one({});
    for (int i = 0; i < 6000; ++i) {
        const std::string number = std::to_string(1000000 + i);
        const std::string day = (i % 3 == 0 ? "04" : i % 3 == 1 ? "05" : "07");
        const std::string name = i % 500 == 7 ? number + ".old.txt" : number + ".txt";
        files[name] = bill(number, day + "/03/2024",
                           {{"Tea " + std::to_string(i % 7), std::to_string(i % 5), "0.1"},
                            {"Rice", "1", "0.30000000000000004"}},
                           "0.4");
        one_by_one.add(name, files[name]);
    }
    const Shop shop(files);
    const ims::Takings together = ims::read_takings(shop.bill_dir(), {});
    const ims::Takings alone = one_by_one.finish();
    EXPECT_EQ(together.bills, 5988u);
    EXPECT_EQ(together.left_out.size(), 12u);
    EXPECT_EQ(ims::takings_report(together, "bill"), ims::takings_report(alone, "bill"));
    EXPECT_EQ(ims::takings_csv(together), ims::takings_csv(alone));
    EXPECT_EQ(together.takings.exact_text(), "2395.20");  // 5988 x 0.4
}

TEST(Takings, DaysInCalendarOrderOverYearEndsAndLeapDays) {
    std::map<std::string, std::string> files;
    int number = 1;
    for (const char* day : {"01/03/2000", "01/01/2000", "29/02/2000", "31/12/1999", "28/02/1900",
                            "01/03/1900", "01/01/2025", "31/12/2024"}) {
        const std::string n = std::to_string(number++);
        files[n + ".txt"] = bill(n, day, {{"Tea", "1", "2.0"}}, "2.0");
    }
    const Shop shop(files);
    const std::string report = ims::takings_report(ims::read_takings(shop.bill_dir(), {}), "bill");
    std::vector<std::string> days;
    for (std::size_t at = 0; (at = report.find(": 1 bill, takings", at)) != std::string::npos; ++at)
        days.push_back(report.substr(report.rfind('\n', at) + 1, at - report.rfind('\n', at) - 1));
    EXPECT_EQ(days, (std::vector<std::string>{"28/02/1900 Wednesday", "01/03/1900 Thursday",
                                              "31/12/1999 Friday", "01/01/2000 Saturday",
                                              "29/02/2000 Tuesday", "01/03/2000 Wednesday",
                                              "31/12/2024 Tuesday", "01/01/2025 Wednesday"}));
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "Takings, 28/02/1900 to 01/01/2025, from the bills in bill");
}

TEST(TakingsCommand, ChartSlotsFollowTheCalendarOverMonthAndYearEnds) {
    // Two bills a chart each: the bars' distance is the days between them over the days the
    // chart spans, so a leap day between them shows as a slot of its own.
    const auto distance = [](const char* first, const char* second) {
        const Shop shop({{"1.txt", bill("1", first, {{"Tea", "1", "100.0"}}, "100.0")},
                         {"2.txt", bill("2", second, {{"Tea", "1", "100.0"}}, "100.0")}});
        const fs::path png = shop.folder.path / "chart.png";
        const Ran r =
            takings_command({"--shop", shop.folder.path.string(), "--chart", png.string()}, "/");
        EXPECT_EQ(r.status, 0) << r.err;
        const QImage image(QString::fromStdString(png.string()));
        std::vector<std::pair<int, int>> bars;  // first and last column of each
        for (int x = 0; x < image.width(); ++x) {
            bool in_bar = false;
            for (int y = 0; y < image.height() && !in_bar; ++y)
                in_bar = image.pixel(x, y) == qRgb(0x2e, 0x7d, 0x32);
            if (!in_bar) continue;
            if (!bars.empty() && bars.back().second == x - 1)
                bars.back().second = x;
            else
                bars.emplace_back(x, x);
        }
        EXPECT_EQ(bars.size(), 2u) << first << " " << second;
        if (bars.size() != 2) return 0.0;
        return (bars[1].first + bars[1].second - bars[0].first - bars[0].second) / 2.0;
    };
    const double next_day = distance("31/12/2023", "01/01/2024");  // half the plot
    EXPECT_GT(next_day, 300);
    EXPECT_NEAR(distance("28/02/2023", "01/03/2023"), next_day, 2);
    EXPECT_NEAR(distance("28/02/1900", "01/03/1900"), next_day, 2);
    EXPECT_NEAR(distance("31/01/2024", "01/02/2024"), next_day, 2);
    // Three slots, the bars in the outer two: two thirds of the plot.
    EXPECT_NEAR(distance("28/02/2024", "01/03/2024"), next_day * 4 / 3, 2);
    EXPECT_NEAR(distance("28/02/2000", "01/03/2000"), next_day * 4 / 3, 2);
}

// ---- the command line of both tools ---------------------------------------------------------

namespace {

// Runs exe with args in a folder of its own, standard output on the descriptor `out`.
Ran run_with_output(const std::string& exe, const std::vector<std::string>& args, int out) {
    const TempFolder io("takings-io");
    return ims::test::run_tool(exe, args, "", io.path, {}, io.path, out);
}

}  // namespace

TEST(ToolCommands, VersionsDefaultShopAndSameFileOutputs) {
    const TempFolder root("tools");
    const fs::path data = root.path / "data", home = root.path / "home";
    const fs::path shop = data / "ims/shop", home_shop = home / ".local/share/ims/shop";
    for (const fs::path& s : {shop, home_shop}) fs::create_directories(s / "bill");
    write_file(shop / "bill/1.txt", bill("1", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0"));
    write_file(shop / "bill/2.txt", bill("2", "06/03/2024", {{"Tea", "1", "2.0"}}, "2.0"));
    write_file(home_shop / "bill/3.txt", bill("3", "05/03/2024", {{"Rice", "1", "9.0"}}, "9.0"));
    // Every case names its own XDG_DATA_HOME and HOME: no case may see the real shop folder.
    const std::map<std::string, std::string> xdg{{"XDG_DATA_HOME", data.string()},
                                                 {"HOME", home.string()}};
    const std::map<std::string, std::string> no_xdg{{"XDG_DATA_HOME", ""}, {"HOME", home.string()}};
    const std::map<std::string, std::string> relative_xdg{{"XDG_DATA_HOME", "data"},
                                                          {"HOME", home.string()}};
    const std::map<std::string, std::string> nothing_there{
        {"XDG_DATA_HOME", (root.path / "none").string()}, {"HOME", home.string()}};

    // Outputs for the same-file cases: a file, a hard link to it, a symbolic link to it, one
    // to a file not yet written, and a linked folder.
    const fs::path out = root.path / "out";
    fs::create_directories(out / "real");
    write_file(out / "kept.csv", "kept");
    fs::create_hard_link(out / "kept.csv", out / "hard.csv");
    fs::create_symlink("kept.csv", out / "soft.png");
    fs::create_symlink("later.csv", out / "dangling.png");
    fs::create_symlink("real", out / "linked");

    const std::string setup = IMS_SETUP_EXE, takings = IMS_TAKINGS_EXE;
    const std::string same = "ims-takings: --csv and --chart name the same file\n" + kUsage;
    const struct {
        std::string what;
        std::string exe;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string out;  // its start
        std::string err;
    } cases[] = {
        {"takings version", takings, {"--version"}, xdg, 0, "ims-takings " IMS_VERSION "\n", ""},
        {"takings version, short", takings, {"-v"}, xdg, 0, "ims-takings " IMS_VERSION "\n", ""},
        {"setup version", setup, {"--version"}, xdg, 0, "ims-setup " IMS_VERSION "\n", ""},
        {"setup version, short", setup, {"-v"}, xdg, 0, "ims-setup " IMS_VERSION "\n", ""},
        {"the default shop",
         takings,
         {"--shop"},
         xdg,
         0,
         "Takings, 04/03/2024 to 06/03/2024, from the bills in " + (shop / "bill").string() + "\n",
         ""},
        {"the default shop before another option",
         takings,
         {"--shop", "--from", "05/03/2024"},
         xdg,
         0,
         "Takings, 05/03/2024 to 06/03/2024, from the bills in " + (shop / "bill").string() + "\n",
         ""},
        {"no XDG_DATA_HOME",
         takings,
         {"--shop"},
         no_xdg,
         0,
         "Takings, 05/03/2024, from the bills in " + (home_shop / "bill").string() + "\n",
         ""},
        {"a relative XDG_DATA_HOME counts for none",
         takings,
         {"--shop"},
         relative_xdg,
         0,
         "Takings, 05/03/2024, from the bills in " + (home_shop / "bill").string() + "\n",
         ""},
        {"no default shop yet",
         takings,
         {"--shop"},
         nothing_there,
         2,
         "",
         "ims-takings: cannot read " + (root.path / "none/ims/shop/bill").string() +
             ": No such file or directory\n"},
        {"the help names the default shop",
         takings,
         {"--help"},
         xdg,
         0,
         kUsage +
             "\nPrints the takings day by day from the bill files in DIR/bill, or in "
             "bill/ of the\nworking directory without --shop. No bill is changed; on a shop "
             "on a database\nserver the bills of the server's record that the folder lacks "
             "are written first.\n\n"
             "  --shop [DIR]      the shop folder DIR; without DIR the default shop "
             "folder,\n                    " +
             shop.string() + "\n",
         ""},
        {"the same name twice", takings, {"--csv", "a.out", "--chart", "a.out"}, xdg, 2, "", same},
        {"the same file by another path",
         takings,
         {"--csv", "a.out", "--chart", "./a.out"},
         xdg,
         2,
         "",
         same},
        {"the same file through ..",
         takings,
         {"--csv", out.string() + "/real/../t.csv", "--chart", out.string() + "/t.csv"},
         xdg,
         2,
         "",
         same},
        {"a hard link",
         takings,
         {"--csv", (out / "kept.csv").string(), "--chart", (out / "hard.csv").string()},
         xdg,
         2,
         "",
         same},
        {"a symbolic link",
         takings,
         {"--csv", (out / "kept.csv").string(), "--chart", (out / "soft.png").string()},
         xdg,
         2,
         "",
         same},
        {"a link to a file not yet written",
         takings,
         {"--csv", (out / "later.csv").string(), "--chart", (out / "dangling.png").string()},
         xdg,
         2,
         "",
         same},
        {"a linked folder",
         takings,
         {"--chart", (out / "real/t.png").string(), "--csv", (out / "linked/t.png").string()},
         xdg,
         2,
         "",
         same},
    };
    for (const auto& c : cases) {
        const TempFolder io("tools-io");
        const Ran r = ims::test::run_tool(c.exe, c.args, "", io.path, c.env, root.path);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.what;
    }
    // The refused ones wrote nothing: no new file, and the linked one as it was.
    EXPECT_FALSE(fs::exists(root.path / "a.out"));
    EXPECT_FALSE(fs::exists(out / "later.csv"));
    EXPECT_FALSE(fs::exists(out / "t.csv"));
    EXPECT_FALSE(fs::exists(out / "real/t.png"));
    EXPECT_EQ(read_file(out / "kept.csv"), "kept");

    // Two files of their own are both written.
    const Ran both = ims::test::run_tool(takings, {"--shop", "--csv", "t.csv", "--chart", "t.png"},
                                         "", out, xdg, out / "real");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(read_file(out / "real/t.csv").substr(0, 5), "date,");
    EXPECT_EQ(read_file(out / "real/t.png").substr(1, 3), "PNG");
}

TEST(ToolCommands, OutputThatCannotBeWrittenFailsWithOneLine) {
    const TempFolder root("tools");
    const fs::path shop = root.path / "shop";
    fs::create_directories(shop / "bill");
    write_file(shop / "bill/1.txt", bill("1", "04/03/2024", {{"Tea", "1", "2.0"}}, "2.0"));
    const std::string setup = IMS_SETUP_EXE, takings = IMS_TAKINGS_EXE;
    const std::string csv = (root.path / "t.csv").string();

    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const struct {
        std::vector<std::string> args;
        std::string exe;
        int status;
        std::string err;
    } cases[] = {
        {{"--shop", shop.string()},
         takings,
         2,
         "ims-takings: cannot write the report: No space left on device\n"},
        {{"--version"},
         takings,
         2,
         "ims-takings: cannot write the version: No space left on device\n"},
        {{"--help"}, takings, 2, "ims-takings: cannot write the help: No space left on device\n"},
        {{"--version"}, setup, 1, "ims-setup: cannot write the version: No space left on device\n"},
        // The CSV asked for is still written.
        {{"--shop", shop.string(), "--csv", csv},
         takings,
         2,
         "ims-takings: cannot write the report: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const Ran r = run_with_output(c.exe, c.args, full);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    close(full);
    EXPECT_EQ(read_file(csv),
              "date,bills,takings,product,units,amount\n2024-03-04,1,2.00,Tea,1,2.00\n");

    // A pipe whose reader has gone: the tool is told, not ended by the signal.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const Ran closed = run_with_output(takings, {"--shop", shop.string()}, ends[1]);
    const Ran closed_version = run_with_output(setup, {"--version"}, ends[1]);
    close(ends[1]);
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "ims-takings: cannot write the report: Broken pipe\n");
    EXPECT_EQ(closed_version.status, 1);
    EXPECT_EQ(closed_version.err, "ims-setup: cannot write the version: Broken pipe\n");
}

// ---- the chart at the ends of a double's range ------------------------------------------------

namespace {

struct ChartBar {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The chart of the given bills (file name to text) and its bars: the runs of columns that
// hold the bar colour, each with its highest and lowest such pixel.
std::vector<ChartBar> chart_bars(const std::map<std::string, std::string>& files, int& status) {
    const Shop shop(files);
    const fs::path png = shop.folder.path / "chart.png";
    const Ran r =
        takings_command({"--shop", shop.folder.path.string(), "--chart", png.string()}, "/");
    status = r.status;
    const QImage image(QString::fromStdString(png.string()));
    EXPECT_EQ(image.size(), QSize(1000, 500));
    std::vector<ChartBar> bars;
    for (int x = 0; x < image.width(); ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) == qRgb(0x2e, 0x7d, 0x32)) {
                if (top < 0) top = y;
                bottom = y;
            }
        if (top < 0) continue;
        if (!bars.empty() && bars.back().right == x - 1) {
            bars.back().right = x;
            bars.back().top = std::min(bars.back().top, top);
            bars.back().bottom = std::max(bars.back().bottom, bottom);
        } else {
            bars.push_back({x, x, top, bottom});
        }
    }
    return bars;
}

}  // namespace

TEST(TakingsCommand, ChartKeepsEveryBarInsideThePlot) {
    // Two bills of 1e308 make a day whose sum a double does not hold (infinite).
    const auto day = [](const std::string& number, const char* date, const std::string& amount) {
        return std::pair{number + ".txt", bill(number, date, {{"Gold", "1", amount}}, amount)};
    };
    // The plot's rows: below the title, above the day labels.
    constexpr int kPlotTop = 55, kPlotBottom = 449;
    const struct {
        std::string what;
        std::map<std::string, std::string> files;
        std::size_t bars;
    } cases[] = {
        {"past a double's range either side",
         {day("1", "04/03/2024", "-1e+308"), day("2", "04/03/2024", "-1e+308"),
          day("3", "05/03/2024", "1e+308"), day("4", "05/03/2024", "1e+308")},
         2},
        {"past a double's range, and above 1e300",
         {day("1", "04/03/2024", "1e+308"), day("2", "04/03/2024", "1e+308"),
          day("3", "05/03/2024", "1e+305")},
         2},
        {"near a double's largest",
         {day("1", "04/03/2024", "1.7e+308"), day("2", "05/03/2024", "1e+307")},
         2},
        {"the smallest double below zero",
         {day("1", "04/03/2024", "-5e-324"), day("2", "05/03/2024", "-5e-324")},
         0},
    };
    std::vector<std::vector<ChartBar>> drawn;
    for (const auto& c : cases) {
        int status = -1;
        drawn.push_back(chart_bars(c.files, status));
        EXPECT_EQ(status, 0) << c.what;
        ASSERT_EQ(drawn.back().size(), c.bars) << c.what;
        for (const ChartBar& b : drawn.back()) {
            EXPECT_GE(b.top, kPlotTop) << c.what;
            EXPECT_LE(b.bottom, kPlotBottom) << c.what;
        }
    }
    // The day past the range below zero hangs from the zero line to the plot's foot; the one
    // above stands on it up to the plot's top.
    const std::vector<ChartBar>& both = drawn[0];
    EXPECT_EQ(both[0].top, both[1].bottom + 2);
    EXPECT_EQ(both[0].bottom, kPlotBottom);
    EXPECT_EQ(both[1].top, kPlotTop);
    // An infinite day and one of 1e305 both reach the top, standing on the zero line.
    const std::vector<ChartBar>& high = drawn[1];
    EXPECT_EQ(high[0].top, kPlotTop);
    EXPECT_EQ(high[1].top, kPlotTop);
    EXPECT_EQ(high[0].bottom, high[1].bottom);
    EXPECT_GT(high[0].bottom, 440);
}

// ---- the home's rereading -----------------------------------------------------------------

namespace {

// The memo's reading of the folder is the full reading's, to the last digit and name.
void expect_same_as_full(ims::TakingsMemo& memo, const fs::path& folder, const ims::Period& period,
                         const std::string& what) {
    const ims::Takings full = ims::read_takings(folder, period);
    const ims::Takings memo_read = memo.read(folder, period);
    EXPECT_EQ(ims::takings_report(memo_read, "bill"), ims::takings_report(full, "bill")) << what;
    EXPECT_EQ(ims::takings_csv(memo_read), ims::takings_csv(full)) << what;
    EXPECT_EQ(memo_read.bills, full.bills) << what;
    ASSERT_EQ(memo_read.left_out.size(), full.left_out.size()) << what;
    for (std::size_t i = 0; i < full.left_out.size(); ++i) {
        EXPECT_EQ(memo_read.left_out[i].file, full.left_out[i].file) << what;
        EXPECT_EQ(memo_read.left_out[i].date, full.left_out[i].date) << what;
        EXPECT_EQ(memo_read.left_out[i].reason, full.left_out[i].reason) << what;
    }
    ASSERT_EQ(memo_read.disagreeing.size(), full.disagreeing.size()) << what;
    for (std::size_t i = 0; i < full.disagreeing.size(); ++i) {
        EXPECT_EQ(memo_read.disagreeing[i].file, full.disagreeing[i].file) << what;
        EXPECT_EQ(memo_read.disagreeing[i].bill_amount, full.disagreeing[i].bill_amount) << what;
    }
}

std::string sale(int number, const char* day, const char* product = "Tea",
                 const char* amount = "2.0") {
    return bill(std::to_string(number), day, {{product, "1", amount}}, amount);
}

// Puts the text in under the name as the tills and a restore do: written apart, then renamed.
void place(const fs::path& folder, const std::string& name, const std::string& text) {
    ASSERT_TRUE(write_file(folder / ".placing", text));
    fs::rename(folder / ".placing", folder / name);
}

}  // namespace

TEST(TakingsMemo, RereadingOpensOnlyNewFilesAndGivesTheFullReading) {
    const char* today = "05/03/2024";
    const ims::Period day{date(today), date(today)};
    std::map<std::string, std::string> files;
    for (int i = 100; i < 400; ++i) files[std::to_string(i) + ".txt"] = sale(i, "04/03/2024");
    files["500.txt"] = sale(500, today, "Rice", "12.5");
    files["501.txt"] = sale(501, today);
    // Its lines add up to 3.0: counted by its amount, and listed.
    files["502.txt"] = bill("502", today, {{"Tea", "1", "3.0"}}, "2.0");
    files["503.txt"] = edited(sale(503, today), today, "31/02/2024");  // a date that does not read
    files["504.txt"] = edited(sale(504, "04/03/2024"), "Bill Amount", "Bill Total");  // another day
    files["505.txt"] = edited(sale(505, today), "Bill Amount", "Bill Total");  // today's, set apart
    const Shop shop(files);
    const fs::path bills = shop.bill_dir();
    fs::create_directory(bills / "506.txt");  // cannot be read as a bill

    ims::TakingsMemo memo;
    expect_same_as_full(memo, bills, day, "the first reading");
    EXPECT_EQ(memo.last_opened(), 307u);
    expect_same_as_full(memo, bills, day, "nothing changed");
    // Today's, the date that does not read, today's set apart and the folder: all but the 301
    // bills of another day.
    EXPECT_EQ(memo.last_opened(), 6u);

    place(bills, "507.txt", sale(507, today, "Soap", "45.0"));
    place(bills, "508.txt", sale(508, "04/03/2024"));
    expect_same_as_full(memo, bills, day, "bills added");
    EXPECT_EQ(memo.last_opened(), 8u);
    expect_same_as_full(memo, bills, day, "after the bills added");
    EXPECT_EQ(memo.last_opened(), 7u);

    fs::remove(bills / "500.txt");
    fs::remove(bills / "100.txt");
    expect_same_as_full(memo, bills, day, "bills removed");
    EXPECT_EQ(memo.last_opened(), 6u);

    // A bill of another day replaced under its name by one of today, and one of today by one of
    // another day.
    place(bills, "101.txt", sale(101, today, "Rice", "25.0"));
    place(bills, "501.txt", sale(501, "04/03/2024"));
    expect_same_as_full(memo, bills, day, "bills replaced under their names");
    EXPECT_EQ(memo.last_opened(), 7u);
    expect_same_as_full(memo, bills, day, "after the bills replaced");
    EXPECT_EQ(memo.last_opened(), 6u);

    // A bill of another day that cannot be read any more, and a date that reads again.
    fs::remove(bills / "102.txt");
    fs::create_directory(bills / "102.txt");
    place(bills, "503.txt", sale(503, today));
    place(bills, "509.txt", edited(sale(509, today), today, "32/03/2024"));
    place(bills, "510.txt", bill("510", today, {{"Tea", "1", "1.0"}}, "2.5"));
    expect_same_as_full(memo, bills, day, "unreadable, dates, disagreeing");

    // Past midnight the bills of the day before count, and those of the day asked before not.
    const ims::Period next{date("04/03/2024"), date("04/03/2024")};
    expect_same_as_full(memo, bills, next, "another day");
    expect_same_as_full(memo, bills, next, "another day again");
    expect_same_as_full(memo, bills, day, "back to the first day");

    // Another folder starts afresh.
    const Shop other({{"1.txt", sale(1, today)}, {"2.txt", sale(2, "04/03/2024")}});
    expect_same_as_full(memo, other.bill_dir(), day, "another folder");
    EXPECT_EQ(memo.last_opened(), 2u);
    expect_same_as_full(memo, bills, day, "the first folder again");

    EXPECT_THROW(memo.read(shop.folder.path / "nothing", day), std::runtime_error);
    expect_same_as_full(memo, bills, day, "after a folder that cannot be read");
}
