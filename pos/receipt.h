#pragma once
// A bill laid out for a receipt printer: the ESC/POS bytes that print the bill area's text on
// 58 or 80 mm paper and cut it. Plain C++; pos/receipt_printer.h sends the bytes.
//
// The text is read the way the bill lays it out (pos/bill_text.h): the first line is the
// store's name, the lines down to the first rule its address, a line of "=" a rule, and a line
// of tab-separated fields a row (name, quantity and amount; or a label and a value). Any other
// line is wrapped as it is, so an edited bill area prints too.

#include <string>
#include <string_view>

namespace ims {

// Characters per line: 32 on 58 mm paper, 42 or 48 on 80 mm paper.
inline constexpr int kReceiptWidths[] = {32, 42, 48};
inline constexpr int kDefaultReceiptWidth = 48;

// The printer's code page: ESC t 19 selects CP858 (Western Europe, with the euro sign).
inline constexpr unsigned char kReceiptCodePage = 19;

// The bytes of the whole receipt: ESC @; ESC t with the code page; the store's name centred
// and emphasised, its address centred; every other line within `width` characters; a few lines
// fed; GS V (cut); and the drawer pulse (ESC p) last when `drawer` is set. A character the code
// page does not have prints as "?", and so does every control character but tab and line break,
// so no text can send a command of its own.
std::string receipt_bytes(std::string_view bill_text, int width, bool drawer);

// The pulse alone that opens the cash drawer wired to the printer (ESC p, pin 2).
std::string drawer_pulse_bytes();

// UTF-8 text in the printer's code page, one byte per character: tab and line break kept,
// every other control character, invalid byte and character outside the code page as "?".
std::string to_receipt_code_page(std::string_view utf8);

}  // namespace ims
