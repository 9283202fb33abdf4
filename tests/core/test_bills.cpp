// Bill numbers, bill file names, saving without replacing, and reading the bill folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/bills.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::test::read_file;
using ims::test::TempFolder;

using ims::test::write_file;

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Expects the call to throw std::runtime_error and returns its message.
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

const std::string kBill = "\nTea House\nMain Street 1\n======\nBill Amount\t\t\tRm.25.0\n======\n";

}  // namespace

TEST(BillNumber, ClockTimeOfDayPlusDayMonthYear) {
    struct Case {
        ims::LocalTime t;
        std::int64_t number;
    };
    const Case cases[] = {
        {{2024, 3, 5, 14, 7, 9}, 5172733},       // 140709 + 5032024
        {{2024, 1, 1, 1, 0, 0}, 1022024},        // 10000 + 1012024
        {{2024, 2, 1, 0, 0, 0}, 1022024},        // 0 + 1022024: the same number
        {{2024, 12, 31, 23, 59, 59}, 31357983},  // 235959 + 31122024
        {{1999, 1, 1, 0, 0, 0}, 1011999},       {{2030, 10, 9, 0, 0, 1}, 9102031},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ims::bill_number(c.t), c.number) << c.number;
        // The same as reading the two formatted texts as integers.
        EXPECT_EQ(ims::bill_number(c.t), std::stoll(ims::format_time(c.t, "%H%M%S")) +
                                             std::stoll(ims::format_time(c.t, "%d%m%Y")));
    }
}

TEST(BillNumber, FileNameIsPlainDecimalWithTxt) {
    EXPECT_EQ(ims::bill_file_name(5172733), "5172733.txt");
    EXPECT_EQ(ims::bill_file_name(1022024), "1022024.txt");
}

TEST(SaveBill, WritesTheTextPlusOneLineBreak) {
    TempFolder dir;
    EXPECT_EQ(ims::save_bill(dir.path, 5172733, kBill), 5172733);
    EXPECT_EQ(read_file(dir.path / "5172733.txt"), kBill + "\n");
    EXPECT_EQ(sorted(ims::list_folder(dir.path)), (std::vector<std::string>{"5172733.txt"}));
}

TEST(SaveBill, SameNumberTwiceLeavesTwoWholeBills) {
    TempFolder dir;
    const std::string first = kBill + "first\n";
    const std::string second = kBill + "second\n";
    EXPECT_EQ(ims::save_bill(dir.path, 1022024, first), 1022024);
    EXPECT_EQ(ims::save_bill(dir.path, 1022024, second), 1022025);
    EXPECT_EQ(read_file(dir.path / "1022024.txt"), first + "\n");
    EXPECT_EQ(read_file(dir.path / "1022025.txt"), second + "\n");
    EXPECT_EQ(ims::save_bill(dir.path, 1022024, "third"), 1022026);
    EXPECT_EQ(read_file(dir.path / "1022026.txt"), "third\n");
}

TEST(SaveBill, ExistingFilesAreNeverTruncated) {
    TempFolder dir;
    write_file(dir.path / "500.txt", "an older bill\n");
    write_file(dir.path / "501.txt", "");  // even an empty one keeps its name
    fs::create_directory(dir.path / "502.txt");
    fs::create_symlink(dir.path / "nowhere", dir.path / "503.txt");  // dangling link

    EXPECT_EQ(ims::free_bill_number(dir.path, 500), 504);
    EXPECT_EQ(ims::free_bill_number(dir.path, 499), 499);
    EXPECT_EQ(ims::save_bill(dir.path, 500, "new"), 504);
    EXPECT_EQ(read_file(dir.path / "500.txt"), "an older bill\n");
    EXPECT_EQ(fs::file_size(dir.path / "501.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    EXPECT_EQ(read_file(dir.path / "504.txt"), "new\n");
}

TEST(SaveBill, MissingFolderFailsWithTheReasonAndCreatesNothing) {
    TempFolder dir;
    const fs::path folder = dir.path / "bill";
    const std::string message = failure_of([&] { ims::save_bill(folder, 5172733, kBill); });
    EXPECT_EQ(message,
              "cannot create " + (folder / "5172733.txt").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(SaveBill, FolderThatCannotHoldFilesFails) {
    // Tests may run as root, whom permissions do not stop; a regular file as the folder does.
    TempFolder dir;
    write_file(dir.path / "bill", "not a folder");
    const std::string message = failure_of([&] { ims::save_bill(dir.path / "bill", 7, "text"); });
    EXPECT_NE(message.find("cannot create"), std::string::npos) << message;
    EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
    EXPECT_EQ(read_file(dir.path / "bill"), "not a folder");
}

TEST(SaveBill, TextIsWrittenByteForByte) {
    TempFolder dir;
    const std::string text =
        "Customer Name: \"O'Brien\"\tRené ✓\r\nPh No. : +60 12\n\n" + std::string(200000, 'x');
    const std::int64_t n = ims::save_bill(dir.path, 42, text);
    EXPECT_EQ(read_file(dir.path / ims::bill_file_name(n)), text + "\n");
}

TEST(SaveBill, NameTakenMeanwhileGetsABillComposedForTheNextNumber) {
    TempFolder dir;
    std::vector<std::int64_t> composed;
    const auto text_for = [&](std::int64_t number) {
        // Another till saves the same number while this one writes.
        if (composed.empty()) write_file(dir.path / ims::bill_file_name(number), "theirs\n");
        composed.push_back(number);
        return "Bill No. " + std::to_string(number);
    };

    EXPECT_EQ(ims::save_bill(dir.path, 5172733, text_for), 5172734);

    EXPECT_EQ(composed, (std::vector<std::int64_t>{5172733, 5172734}));
    EXPECT_EQ(read_file(dir.path / "5172733.txt"), "theirs\n");
    EXPECT_EQ(read_file(dir.path / "5172734.txt"), "Bill No. 5172734\n");
    EXPECT_EQ(sorted(ims::list_folder(dir.path)),
              (std::vector<std::string>{"5172733.txt", "5172734.txt"}));
}

TEST(SaveBill, BillFilesAreForTheirOwnerOnly) {
    TempFolder dir;
    const mode_t previous = ::umask(022);
    const std::int64_t n = ims::save_bill(dir.path, 7, kBill);
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path / ims::bill_file_name(n)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Limits the size of any file this process writes, as a full disk would stop it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a dead process
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST(SaveBill, BillThatCannotBeWrittenWholeLeavesNothing) {
    TempFolder dir;
    const std::string text = kBill + std::string(100000, 'x');
    std::string message;
    {
        const FileSizeLimit limit(16384);
        message = failure_of([&] { ims::save_bill(dir.path, 5172733, text); });
    }
    EXPECT_EQ(message, "cannot write " + (dir.path / "5172733.txt").string() + ": File too large");
    EXPECT_TRUE(ims::list_folder(dir.path).empty());  // no partial bill, no temporary file

    // With room again the same bill is saved whole.
    EXPECT_EQ(ims::save_bill(dir.path, 5172733, text), 5172733);
    EXPECT_EQ(read_file(dir.path / "5172733.txt"), text + "\n");
    EXPECT_EQ(ims::list_folder(dir.path), std::vector<std::string>{"5172733.txt"});
}

TEST(BillEntry, TakenByTheExactTextAfterTheLastDot) {
    struct Case {
        const char* name;
        bool bill;
        const char* number;
    };
    const Case cases[] = {
        {"5172733.txt", true, "5172733"},
        {"123.old.txt", true, "123"},
        {"txt", true, "txt"},
        {".txt", true, ""},
        {"A.TXT", false, "A"},
        {"x.txt.bak", false, "x"},
        {"x.Txt", false, "x"},
        {"x.txt ", false, "x"},
        {"notes", false, "notes"},
        {"txt.", false, "txt"},
        {"5172733.", false, "5172733"},
        {"a..txt", true, "a"},
        {"05172733.txt", true, "05172733"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ims::is_bill_entry(c.name), c.bill) << '"' << c.name << '"';
        EXPECT_EQ(ims::bill_number_text(c.name), c.number) << '"' << c.name << '"';
    }
}

TEST(ListFolder, EveryEntryButDotAndDotDot) {
    TempFolder dir;
    const std::vector<std::string> names = {"5172733.txt", "123.old.txt", "txt",     "A.TXT",
                                            ".hidden",     "sub",         "René.txt"};
    for (const std::string& n : names) {
        if (n == "sub")
            fs::create_directory(dir.path / n);
        else
            write_file(dir.path / n, n);
    }
    const std::vector<std::string> listed = ims::list_folder(dir.path);
    EXPECT_EQ(sorted(listed), sorted(names));
    EXPECT_TRUE(ims::list_folder(dir.path / "sub").empty());
}

TEST(ListFolder, MissingOrPlainFileFails) {
    TempFolder dir;
    EXPECT_NE(
        failure_of([&] { ims::list_folder(dir.path / "bill"); }).find("No such file or directory"),
        std::string::npos);
    write_file(dir.path / "file", "x");
    EXPECT_NE(failure_of([&] { ims::list_folder(dir.path / "file"); }).find("Not a directory"),
              std::string::npos);
}

TEST(ReadTextFile, ReadsWhatSaveBillWrote) {
    TempFolder dir;
    const std::int64_t n = ims::save_bill(dir.path, 5172733, kBill);
    EXPECT_EQ(ims::read_text_file(dir.path / ims::bill_file_name(n)), kBill + "\n");
    write_file(dir.path / "empty.txt", "");
    EXPECT_EQ(ims::read_text_file(dir.path / "empty.txt"), "");
}

TEST(ReadTextFile, UnreadableEntriesFailWithTheReason) {
    TempFolder dir;
    const fs::path missing = dir.path / "123.txt";
    EXPECT_EQ(failure_of([&] { ims::read_text_file(missing); }),
              "cannot open " + missing.string() + ": No such file or directory");
    fs::create_directory(dir.path / "folder.txt");
    EXPECT_NE(
        failure_of([&] { ims::read_text_file(dir.path / "folder.txt"); }).find("Is a directory"),
        std::string::npos);
    // A pipe named like a bill must not hang the reader.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.txt").c_str(), 0600), 0);
    EXPECT_NE(
        failure_of([&] { ims::read_text_file(dir.path / "pipe.txt"); }).find("not a regular file"),
        std::string::npos);
    // A link is not followed, whether it names a file or a folder.
    write_file(dir.path / "secret.txt", "not a bill\n");
    fs::create_symlink("secret.txt", dir.path / "99.txt");
    fs::create_symlink("folder.txt", dir.path / "98.txt");
    for (const char* link : {"99.txt", "98.txt"})
        EXPECT_NE(failure_of([&] { ims::read_text_file(dir.path / link); }).find("cannot open"),
                  std::string::npos)
            << link;
}

TEST(ReadTextFile, AFileOverTheLimitFailsNamingItsSize) {
    TempFolder dir;
    write_file(dir.path / "10.txt", std::string(10, 'x'));
    EXPECT_EQ(ims::read_text_file(dir.path / "10.txt", 10), std::string(10, 'x'));
    const fs::path path = dir.path / "10.txt";
    EXPECT_EQ(failure_of([&] { ims::read_text_file(path, 9); }),
              "cannot read " + path.string() + ": 10 bytes, more than 9");
    // A bill file of a gigabyte is refused by its size, without being read.
    const fs::path huge = dir.path / "huge.txt";
    write_file(huge, "");
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    EXPECT_EQ(failure_of([&] { ims::read_text_file(huge, ims::kMaxBillBytes); }),
              "cannot read " + huge.string() + ": 1073741824 bytes, more than 16777216");
}
