#include "pos/billing_receipt.h"

#include <optional>

#include "kit/dialogs.h"
#include "kit/form.h"
#include "pos/receipt.h"
#include "pos/receipt_printer.h"

namespace ims {

namespace {

void send(QWidget* owner, const ShopSettings& settings, const std::string& bytes) {
    if (const std::optional<std::string> failure = send_to_printer(settings.receipt_printer, bytes))
        kit::error(owner, QStringLiteral("Print"), kit::to_q(*failure));
}

}  // namespace

bool print_on_receipt_printer(QWidget* owner, const ShopSettings& settings,
                              const std::string& bill_text) {
    if (settings.receipt_printer.empty()) return false;
    send(owner, settings, receipt_bytes(bill_text, settings.receipt_width, false));
    return true;
}

void open_cash_drawer(QWidget* owner, const ShopSettings& settings) {
    if (!settings.drawer || settings.receipt_printer.empty()) return;
    send(owner, settings, drawer_pulse_bytes());
}

}  // namespace ims
