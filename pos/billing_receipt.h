#pragma once
// The billing window's receipt printer: Print's bill laid out and sent to it, and the cash
// drawer opened when a bill is saved. Failures are reported in a "Print" dialog that names the
// printer; nothing is retried, and no wait lasts longer than the printer's deadline (5 s).

#include <string>

#include "data/shop.h"

class QWidget;

namespace ims {

// With a receipt printer named: sends the bill area's text to it, laid out for its paper, and
// answers true. Without one: does nothing and answers false (the print command prints).
bool print_on_receipt_printer(QWidget* owner, const ShopSettings& settings,
                              const std::string& bill_text);

// With drawer=yes and a receipt printer named: sends the drawer pulse. The bill is saved
// already, so a failure is reported and changes nothing of it.
void open_cash_drawer(QWidget* owner, const ShopSettings& settings);

}  // namespace ims
