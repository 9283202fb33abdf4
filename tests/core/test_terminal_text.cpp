// Texts on their way to a terminal: UTF-8 checked, steering characters escaped.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/terminal_text.h"

TEST(TakingsPieces, TerminalAndSpreadsheetGetPlainText) {
    EXPECT_EQ(ims::terminal_text("Caf\xc3\xa9 \xe2\x98\x8e"), "Caf\xc3\xa9 \xe2\x98\x8e");
    EXPECT_EQ(ims::terminal_text("\x1b[2J\tx\x7f"), "\\x1b[2J\\x09x\\x7f");
    EXPECT_EQ(ims::terminal_text("a\xe2\x80\xae"
                                 "b\xe2\x80\xa8"),
              "a\\u{202e}b\\u{2028}");
    EXPECT_EQ(ims::terminal_text("bad\xff\xc3"), "bad\\xff\\xc3");
    EXPECT_EQ(ims::terminal_text(std::string("nul\0x", 5)), "nul\\x00x");

    EXPECT_EQ(ims::first_invalid_utf8("plain ascii text, longer than eight"), std::nullopt);
    EXPECT_EQ(ims::first_invalid_utf8("0123456789\xc3\xa9\xed\xa0\x80"), 12u);  // a surrogate
    EXPECT_EQ(ims::first_invalid_utf8("\xc0\xaf"), 0u);                         // overlong
    EXPECT_EQ(ims::first_invalid_utf8("ok\xf4\x90\x80\x80"), 2u);               // past U+10FFFF
    EXPECT_EQ(ims::first_invalid_utf8("\xf0\x9f\x98\x80"), std::nullopt);
}
