#pragma once
// Sending bytes to a receipt printer, never waiting longer than a deadline. Plain C++ (POSIX).
//
// The printer is named as ims.ini's [print] receipt= names it:
//   a path (it holds a "/"): a character device such as /dev/usb/lp0, or any writable file,
//     which must exist (a missing one is a missing printer) and is appended to;
//   HOST:PORT, HOST, [IPv6]:PORT or [IPv6]: a network printer taking raw bytes over TCP,
//     on port 9100 when none is given.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ims {

inline constexpr std::chrono::milliseconds kPrinterDeadline{5000};

// A network printer's host and port as the setting names them: HOST:PORT, HOST (port 9100),
// [IPv6]:PORT, [IPv6], or a bare IPv6 address (port 9100).
struct PrinterAddress {
    std::string host;
    std::string port;
    bool operator==(const PrinterAddress&) const = default;
};
PrinterAddress printer_address(const std::string& printer);

// Sends all of `bytes` to the printer within `deadline` (opening, name lookup and connecting
// included). Nothing on success; otherwise the failure, a sentence that names the printer.
// Nothing is retried.
std::optional<std::string> send_to_printer(const std::string& printer, std::string_view bytes,
                                           std::chrono::milliseconds deadline = kPrinterDeadline);

}  // namespace ims
