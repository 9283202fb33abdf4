// One bill file read back by the bill layout: what the till writes reads, and whatever does not
// follow the layout is named with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bill_samples.h"
#include "data/bill_reader.h"

using ims::test::bill;
using ims::test::date;
using ims::test::edited;
using ims::test::Item;
using ims::test::R;

TEST(TakingsBill, WhatTheTillWritesReads) {
    const struct {
        std::string what;
        std::vector<Item> items;
        std::string amount;
        std::string address;
        bool agree;
    } cases[] = {
        {"one line", {{"Rice", "2", "25.0"}}, "25.0", "12 High Street", true},
        {"the till's double sum",
         {{"Rice", "007", "87.5"}, {"Green Tea", "3", "0.30000000000000004"}, {"Soap", "4", "8.0"}},
         "95.8",
         "12 High Street\nSpringfield",
         true},
        {"three-line address",
         {{"Tea", "1", "2.0"}},
         "2.0",
         "Unit 4\n12 High Street\nSpringfield",
         true},
        {"empty address", {{"Tea", "1", "2.0"}}, "2.0", "", true},
        {"a return",
         {{"Oil", "-2", "-6.0"}, {"Salt", "-99999999999999999999", "-2e+20"}},
         "-2e+20",
         "x",
         true},
        {"tabs and breaks in names",
         {{"a\tb", "1", "1.0"},
          {"Tea\nGreen", "2", "2.0"},
          {"x\tRm.5", "1", "3.0"},
          {"Tea\rLeaf", "1", "1.0"}},
         "7.0",
         "x",
         true},
        {"blanks in a quantity",
         {{"Rice", " 7 ", "7.0"}, {"Tea", "7\n", "7.0"}},
         "14.0",
         "x",
         true},
        {"a stock write that failed half-way", {{"Rice", "2", "25.0"}}, "30.0", "x", false},
        {"no line written at all", {}, "5.0", "x", false},
    };
    for (const auto& c : cases) {
        const std::string text = bill("5172733", "05/03/2024", c.items, c.amount, c.address);
        ims::Bill b;
        EXPECT_EQ(ims::read_bill("5172733.txt", text, b), "") << c.what;
        EXPECT_EQ(b.number, "5172733") << c.what;
        EXPECT_EQ(b.date, date("05/03/2024")) << c.what;
        EXPECT_EQ(b.amount_text, c.amount) << c.what;
        EXPECT_EQ(b.lines_agree, c.agree) << c.what;
        ASSERT_EQ(b.lines.size(), c.items.size()) << c.what;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(b.lines[i].product, c.items[i].product) << c.what;
            EXPECT_EQ(b.lines[i].quantity, c.items[i].qty) << c.what;
            EXPECT_EQ(b.lines[i].amount_text, c.items[i].amount) << c.what;
        }
    }
}

TEST(TakingsBill, WhatDoesNotFollowTheLayoutIsNamedWithItsReason) {
    const std::string good =
        bill("5172733", "05/03/2024", {{"Rice", "2", "25.0"}, {"Tea", "1", "3.0"}}, "28.0");
    const struct {
        std::string what;
        std::string file;
        std::string text;
        std::string reason;
        bool date_known;
    } cases[] = {
        {"empty", "5172733.txt", "", "empty file", false},
        {"zeros", "5172733.txt", std::string(100, '\0'), "only NUL bytes (not a bill)", false},
        {"one zero", "5172733.txt", std::string(1, '\0'), "only NUL bytes (not a bill)", false},
        {"cut short", "5172733.txt", good.substr(0, 200),
         "ends in the middle of a line (cut short)", true},
        {"cut at a line's end", "5172733.txt", good.substr(0, good.find("Bill Amount")),
         "does not end with the rule and an empty line", true},
        {"not UTF-8", "5172733.txt", edited(good, "Rice", "R\xe9z"),
         "not UTF-8 (byte 256, line 12)", true},
        {"CR LF", "5172733.txt",
         [&] {
             std::string t;
             for (char ch : good) t += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
             return t;
         }(),
         "has CR LF line breaks (saved by an editor)", true},
        {"byte order mark", "5172733.txt", "\xEF\xBB\xBF" + good,
         "starts with a byte order mark (saved by an editor)", true},
        {"first line", "5172733.txt", "x" + good, "line 1 is not empty", true},
        {"rule shortened", "5172733.txt", edited(good, R + "\nCustomer", "=====\nCustomer"),
         "no rule and customer name after the store's name and address", true},
        {"no contact", "5172733.txt", edited(good, "Ph No. : ", "Phone: "),
         "no contact number line after the customer name", true},
        {"no address", "5172733.txt", edited(good, "12 High Street\n", ""),
         "no store address before the rule", true},
        {"heading", "5172733.txt", edited(good, "Qty\tPrice", "Qty Price"),
         "no heading of the item lines (Product Name, Qty, Price between rules)", true},
        {"number line", "5172733.txt", edited(good, "Bill No. ", "Bill No "),
         "line 7 is not the bill number line", false},
        {"number", "5172733.txt", edited(good, "Bill No. 5172733", "Bill No. 05172733"),
         "bill number \"05172733\" is not written as the till writes it", true},
        {"date", "5172733.txt", edited(good, "05/03/2024", "30/02/2024"),
         "date \"30/02/2024\" is not a date (DD/MM/YYYY)", false},
        {"renamed", "5172734.txt", good,
         "its header names bill number 5172733, but the file is not named 5172733.txt", true},
        {"a kept copy", "5172733.old.txt", good,
         "its header names bill number 5172733, but the file is not named 5172733.txt", true},
        {"no dot", "txt", good,
         "its header names bill number 5172733, but the file is not named 5172733.txt", true},
        {"amount by hand", "5172733.txt", edited(good, "Rm.25.0", "Rm.25"),
         "line 12 has the amount \"Rm.25\", not written as the till writes amounts", true},
        {"amount padded", "5172733.txt", edited(good, "Rm.3.0", "Rm.3.00"),
         "line 13 has the amount \"Rm.3.00\", not written as the till writes amounts", true},
        {"an infinite line", "5172733.txt", edited(good, "Rm.3.0", "Rm.inf"),
         "line 13 has the amount Rm.inf, which cannot be added up", true},
        {"an infinite bill", "5172733.txt", edited(good, "Rm.28.0", "Rm.inf"),
         "bill amount Rm.inf cannot be added up", true},
        {"bill amount by hand", "5172733.txt", edited(good, "Rm.28.0", "Rm.28"),
         "bill amount \"Rm.28\" is not written as the till writes amounts", true},
        {"amount line", "5172733.txt", edited(good, "Bill Amount\t\t\t", "Total "),
         "line 15 is not the bill amount line", true},
        {"rule before the amount", "5172733.txt", edited(good, "3.0\n" + R, "3.0\n===="),
         "line 14 is not the rule", true},
        {"quantity", "5172733.txt", edited(good, "\t\t2\t", "\t\ttwo\t"),
         "line 12 is not an item line (product, quantity, amount)", true},
        {"an added line", "5172733.txt", edited(good, "3.0\n", "3.0\nthank you\n"),
         "line 14 is not an item line (product, quantity, amount)", true},
    };
    for (const auto& c : cases) {
        ims::Bill b;
        EXPECT_EQ(ims::read_bill(c.file, c.text, b), c.reason) << c.what;
        EXPECT_EQ(b.date.has_value(), c.date_known) << c.what;
        if (c.date_known) {
            EXPECT_EQ(b.date, date("05/03/2024")) << c.what;
        }
    }
}
