// The receipt printer: the ESC/POS bytes of a bill, read back by a small decoder of the
// commands, and the bytes sent to a file, a pipe, a TCP listener and to printers that fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bill_content.h"
#include "data/shop.h"
#include "pos/bill_text.h"
#include "pos/receipt.h"
#include "pos/receipt_printer.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// What a printer makes of the bytes: its commands in order (each run of printed lines is one
// "text" entry) and the printed lines with the state they were printed in.
struct Line {
    std::string text;
    bool centred = false;
    bool emphasised = false;
};

struct Printed {
    std::vector<std::string> commands;
    std::vector<Line> lines;
    std::string fault;  // a byte the decoder does not know, or text left without a line feed
};

Printed decode(const std::string& bytes) {
    Printed p;
    bool centred = false;
    bool emphasised = false;
    std::string line;
    const auto byte = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1;
    };
    const auto command = [&](const std::string& c) {
        if (!line.empty()) p.fault += "text without a line feed before " + c + "; ";
        p.commands.push_back(c);
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int b = byte(i);
        if (b == 0x1B) {
            const int c = byte(i + 1);
            if (c == '@') {
                command("ESC @");
                centred = emphasised = false;
                i += 1;
            } else if (c == 't' || c == 'a' || c == 'E' || c == 'd') {
                const int n = byte(i + 2);
                command(std::string("ESC ") + static_cast<char>(c) + " " + std::to_string(n));
                if (c == 'a') centred = n == 1;
                if (c == 'E') emphasised = n == 1;
                i += 2;
            } else if (c == 'p') {
                command("ESC p " + std::to_string(byte(i + 2)) + " " + std::to_string(byte(i + 3)) +
                        " " + std::to_string(byte(i + 4)));
                i += 4;
            } else {
                p.fault += "unknown ESC " + std::to_string(c) + "; ";
                i += 1;
            }
        } else if (b == 0x1D) {
            if (byte(i + 1) == 'V') {
                command("GS V " + std::to_string(byte(i + 2)));
                i += 2;
            } else {
                p.fault += "unknown GS; ";
            }
        } else if (b == '\n') {
            if (p.commands.empty() || p.commands.back() != "text") p.commands.push_back("text");
            p.lines.push_back({line, centred, emphasised});
            line.clear();
        } else if (b < 0x20 || b == 0x7F) {
            p.fault += "control byte " + std::to_string(b) + "; ";
        } else {
            line.push_back(static_cast<char>(b));
        }
    }
    if (!line.empty()) p.fault += "text at the end without a line feed";
    return p;
}

std::vector<std::string> texts(const Printed& p) {
    std::vector<std::string> out;
    for (const Line& l : p.lines) out.push_back(l.text);
    return out;
}

using ims::test::content;

// The bill area's text as Print takes it: the bill and one line break.
std::string area(const ims::BillContent& c) {
    return ims::compose_bill_text(c) + "\n";
}

std::string padded(const std::string& left, const std::string& right, std::size_t width) {
    return left + std::string(width - left.size() - right.size(), ' ') + right;
}

const std::vector<std::string> kFinish = {"ESC d 4", "GS V 1"};

}  // namespace

TEST(Receipt, CommandsInOrderAndTheLinesOfABill) {
    const std::string bytes =
        ims::receipt_bytes(area(content({{"Green Tea", "2", "5.0"}}, "5.0")), 48, false);
    const Printed p = decode(bytes);
    EXPECT_EQ(p.fault, "");
    EXPECT_EQ(p.commands, (std::vector<std::string>{"ESC @", "ESC t 19", "ESC a 1", "ESC E 1",
                                                    "text", "ESC E 0", "text", "ESC a 0", "text",
                                                    "ESC d 4", "GS V 1"}));
    const std::string rule(48, '=');
    EXPECT_EQ(texts(p), (std::vector<std::string>{
                            "Brelvane Mart",
                            "12 Market Street",
                            rule,
                            "Customer Name: Ada",
                            "Ph No. : 0123",
                            padded("Bill No. 5172733", "Date: 05/03/2024", 48),
                            rule,
                            padded("Product Name", "Qty  Price", 48),
                            rule,
                            "",
                            padded("Green Tea", "  2 Rm.5.0", 48),
                            rule,
                            padded("Bill Amount", "Rm.5.0", 48),
                            rule,
                        }));
    ASSERT_GE(p.lines.size(), 3u);
    EXPECT_TRUE(p.lines[0].centred && p.lines[0].emphasised);
    EXPECT_TRUE(p.lines[1].centred && !p.lines[1].emphasised);
    for (std::size_t i = 2; i < p.lines.size(); ++i)
        EXPECT_FALSE(p.lines[i].centred || p.lines[i].emphasised) << i;
}

TEST(Receipt, QuantitiesAndAmountsLineUpInColumns) {
    const Printed p = decode(ims::receipt_bytes(
        area(content({{"Milk", "10", "70.0"}, {"Bread", "1", "2.5"}}, "72.5")), 32, false));
    const std::vector<std::string> lines = texts(p);
    EXPECT_NE(std::find(lines.begin(), lines.end(), padded("Product Name", "Qty   Price", 32)),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), padded("Milk", " 10 Rm.70.0", 32)),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), padded("Bread", "  1  Rm.2.5", 32)),
              lines.end());
}

TEST(Receipt, EveryLineWithinTheWidth) {
    const std::string big = "123456789012345678901234567890";  // beyond 64 bits
    std::vector<ims::BillContent> bills;
    bills.push_back(content({{"Green Tea", "2", "5.0"}}, "5.0"));
    bills.push_back(content({{"Extra Long Imported Organic Jasmine Green Tea Leaves 500g Tin", "3",
                              "0.30000000000000004"},
                             {std::string(70, 'X'), "1", "1e+16"},
                             {"Sand", big, "1.2345678901234568e+29"},
                             {"Caf\xc3\xa9 Cr\xc3\xa8me \xe6\x97\xa5\xe6\x9c\xac", "1", "2.0"}},
                            "1.2345678901234568e+29"));
    {
        ims::BillContent c = content({{"Tea\tBag", "1", "1.0"}}, "1.0");
        c.store_name = "The Very Long Name Of A Corner Shop That Sells Everything Under The Sun";
        c.address =
            "Lot 12, Jalan Pasar Besar, Kampung Baru, 50300 Kuala Lumpur, Wilayah "
            "Persekutuan\nSecond line";
        c.customer = std::string(100, 'c');
        bills.push_back(c);
    }
    for (const int width : ims::kReceiptWidths)
        for (const ims::BillContent& bill : bills)
            for (const bool drawer : {false, true}) {
                const Printed p = decode(ims::receipt_bytes(area(bill), width, drawer));
                EXPECT_EQ(p.fault, "") << width;
                EXPECT_FALSE(p.lines.empty());
                for (const Line& l : p.lines)
                    EXPECT_LE(l.text.size(), static_cast<std::size_t>(width)) << l.text;
                for (const Line& l : p.lines) {
                    if (!l.text.empty() && l.text.find_first_not_of('=') == std::string::npos) {
                        EXPECT_EQ(l.text.size(), static_cast<std::size_t>(width));
                    }
                }
            }
}

TEST(Receipt, ANameLongerThanALineIsWrappedWithItsFiguresAfterIt) {
    const std::string name = "Extra Long Imported Organic Jasmine Green Tea Leaves";
    const Printed p =
        decode(ims::receipt_bytes(area(content({{name, "3", "15.0"}}, "15.0")), 32, false));
    const std::vector<std::string> lines = texts(p);
    // The name's lines run from its first word to the line holding the figures.
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Extra", 0) == 0; });
    ASSERT_NE(first, lines.end());
    std::string joined;
    auto it = first;
    for (; it != lines.end() && it->find("Rm.15.0") == std::string::npos; ++it)
        joined += (joined.empty() ? "" : " ") + *it;
    ASSERT_NE(it, lines.end());
    EXPECT_GT(it - first, 0);  // wrapped onto more than one line
    const std::string last = *it;
    EXPECT_EQ(last.substr(last.size() - 11), "  3 Rm.15.0");
    const std::string before = last.substr(0, last.size() - 11);
    const auto end = before.find_last_not_of(' ');
    if (end != std::string::npos) joined += " " + before.substr(0, end + 1);
    EXPECT_EQ(joined, name);

    // A word longer than the line is cut, nothing lost.
    const std::string word(70, 'W');
    const Printed q =
        decode(ims::receipt_bytes(area(content({{word, "1", "1.0"}}, "1.0")), 32, false));
    std::string ws;
    for (const std::string& l : texts(q))
        if (l.find('W') != std::string::npos) ws += l.substr(0, l.find_last_of('W') + 1);
    EXPECT_EQ(ws, word);
}

TEST(Receipt, FiguresStayWholeWithTheirRm) {
    for (const int width : ims::kReceiptWidths) {
        const Printed p = decode(ims::receipt_bytes(
            area(content({{"Milk", "1", "0.30000000000000004"}, {"Gold", "1", "1e+16"}},
                         "1.0000000000000002e+16")),
            width, false));
        int found = 0;
        for (const std::string& l : texts(p)) {
            for (const std::string figure :
                 {"Rm.0.30000000000000004", "Rm.1e+16", "Rm.1.0000000000000002e+16"}) {
                const auto at = l.find(figure);
                if (at != std::string::npos && at + figure.size() == l.size()) ++found;
            }
            // No "Rm." is ever left at the end of a line without its figure.
            EXPECT_FALSE(l.size() >= 3 && l.substr(l.size() - 3) == "Rm.") << l;
        }
        EXPECT_EQ(found, 3) << width;
    }
}

TEST(Receipt, NonAsciiInTheCodePageAndQuestionMarksOtherwise) {
    EXPECT_EQ(ims::to_receipt_code_page("Caf\xc3\xa9 Cr\xc3\xa8me \xe2\x82\xac"),
              "Caf\x82 Cr\x8Ame \xD5");
    EXPECT_EQ(ims::to_receipt_code_page("\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f \xc2\xa3"),
              "\x8E\x99\x9A\xE1 \x9C");
    EXPECT_EQ(ims::to_receipt_code_page("\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x8d\xb5"), "???");
    // Invalid UTF-8: a stray continuation, a cut sequence, an overlong form, a surrogate.
    EXPECT_EQ(ims::to_receipt_code_page("a\x80"
                                        "b\xc3"),
              "a?b?");
    EXPECT_EQ(ims::to_receipt_code_page("\xc0\xaf"), "??");
    EXPECT_EQ(ims::to_receipt_code_page("\xed\xa0\x80"), "???");
    // Control characters never reach the printer as commands.
    EXPECT_EQ(ims::to_receipt_code_page("a\x1b@b\x1dV\x01\r\tc\n"), "a?@b?V??\tc\n");

    ims::BillContent c = content({{"Caf\xc3\xa9 \xe6\x97\xa5\x1b@", "1", "2.0"}}, "2.0");
    c.store_name = "K\xc3\xb6ln \xe2\x82\xac Shop";
    const Printed p = decode(ims::receipt_bytes(area(c), 42, false));
    EXPECT_EQ(p.fault, "");
    EXPECT_EQ(p.lines.at(0).text, "K\x94ln \xD5 Shop");
    const std::vector<std::string> lines = texts(p);
    EXPECT_NE(std::find(lines.begin(), lines.end(), padded("Caf\x82 ??@", "  1 Rm.2.0", 42)),
              lines.end());
    // The only ESC @ is the first command.
    EXPECT_EQ(std::count(p.commands.begin(), p.commands.end(), "ESC @"), 1);
}

TEST(Receipt, DrawerPulseOnlyWhenAsked) {
    const std::string text = area(content({{"Green Tea", "2", "5.0"}}, "5.0"));
    const Printed without = decode(ims::receipt_bytes(text, 48, false));
    const Printed with = decode(ims::receipt_bytes(text, 48, true));
    for (const std::string& c : without.commands) EXPECT_NE(c.rfind("ESC p", 0), 0u) << c;
    ASSERT_FALSE(with.commands.empty());
    EXPECT_EQ(with.commands.back(), "ESC p 0 25 250");
    EXPECT_EQ(with.lines.size(), without.lines.size());
    EXPECT_EQ(ims::drawer_pulse_bytes(), std::string("\x1bp\x00\x19\xfa", 5));
}

TEST(Receipt, AnEditedOrEmptyArea) {
    // After "Clear All" Print prints an empty text: the printer is set up, fed and cut.
    const Printed empty = decode(ims::receipt_bytes("\n", 32, false));
    EXPECT_EQ(empty.fault, "");
    EXPECT_EQ(empty.commands, (std::vector<std::string>{"ESC @", "ESC t 19", "ESC d 4", "GS V 1"}));

    // Text typed into the area prints as typed, wrapped; the first line heads it.
    const Printed typed = decode(
        ims::receipt_bytes("Thank you\nCome again to our shop on the corner soon\n", 32, false));
    EXPECT_EQ(typed.fault, "");
    EXPECT_EQ(texts(typed), (std::vector<std::string>{"Thank you", "Come again to our shop on the",
                                                      "corner soon"}));
    EXPECT_TRUE(typed.lines[0].centred && typed.lines[0].emphasised);
    EXPECT_FALSE(typed.lines[1].centred);
}

TEST(ReceiptSettings, ReadFromThePrintSection) {
    const ims::ShopSettings none = ims::read_settings("");
    EXPECT_EQ(none.receipt_printer, "");
    EXPECT_EQ(none.receipt_width, 48);
    EXPECT_FALSE(none.drawer);

    const ims::ShopSettings s =
        ims::read_settings("[print]\nreceipt=/dev/usb/lp0\nreceipt_width=32\ndrawer=yes\n");
    EXPECT_EQ(s.receipt_printer, "/dev/usb/lp0");
    EXPECT_EQ(s.receipt_width, 32);
    EXPECT_TRUE(s.drawer);
    EXPECT_EQ(ims::read_settings("[print]\nreceipt_width=42\n").receipt_width, 42);
    for (const char* w : {"40", "0", "-32", "32x", "abc", "480", ""})
        EXPECT_EQ(
            ims::read_settings(std::string("[print]\nreceipt_width=") + w + "\n").receipt_width, 48)
            << w;
    EXPECT_TRUE(ims::read_settings("[print]\ndrawer=Yes\n").drawer);
    EXPECT_FALSE(ims::read_settings("[print]\ndrawer=no\n").drawer);
    EXPECT_FALSE(ims::read_settings("[print]\ndrawer=1\n").drawer);
    EXPECT_EQ(ims::read_settings("[print]\nreceipt=printer.lan:9100\n").receipt_printer,
              "printer.lan:9100");
}

// The writer ---------------------------------------------------------------------------------

namespace {

// A listening TCP socket on 127.0.0.1 at a port of the system's choosing.
struct Listener {
    explicit Listener(bool listening = true, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        if (listening) ::listen(fd, 4);
    }
    ~Listener() { ::close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    int fd = -1;
    int port = 0;
};

// A printer on the listener: takes one connection and reads it to its end. bytes() waits for
// that end; a listener nobody connected to is shut, so no test waits for ever.
class Receiver {
public:
    explicit Receiver(const Listener& listener)
        : listener_(listener), thread_([this] {
              const int c = ::accept(listener_.fd, nullptr, nullptr);
              if (c < 0) return;
              char buf[4096];
              ssize_t n;
              while ((n = ::read(c, buf, sizeof buf)) > 0)
                  received_.append(buf, static_cast<std::size_t>(n));
              ::close(c);
          }) {}
    ~Receiver() { bytes(); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const std::string& bytes() {
        if (thread_.joinable()) {
            // A connection made is read to its end; the shutdown only wakes an accept that
            // nothing came to.
            std::this_thread::sleep_for(50ms);
            ::shutdown(listener_.fd, SHUT_RDWR);
            thread_.join();
        }
        return received_;
    }

private:
    const Listener& listener_;
    std::string received_;
    std::thread thread_;
};

std::string big_bytes() {
    return std::string(32u << 20, 'x');
}

}  // namespace

TEST(ReceiptPrinter, WritesToAFileAndAppends) {
    const ims::test::TempFolder dir("receipt");
    const std::string file = dir.file("printer");
    ASSERT_TRUE(ims::test::write_file(file, ""));
    EXPECT_EQ(ims::send_to_printer(file, "first"), std::nullopt);
    EXPECT_EQ(ims::send_to_printer(file, std::string("\x1b@second\0", 9)), std::nullopt);
    EXPECT_EQ(ims::test::read_file(file), std::string("first\x1b@second\0", 14));
}

TEST(ReceiptPrinter, AMissingDeviceIsNamedAndNotMade) {
    const ims::test::TempFolder dir("receipt");
    const std::string file = dir.file("lp0");
    const auto failure = ims::send_to_printer(file, "bytes");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer " + file + " is missing");
    EXPECT_FALSE(std::filesystem::exists(file));

    const auto folder = ims::send_to_printer(dir.path.string(), "bytes");
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->find(dir.path.string()), std::string::npos) << *folder;
}

TEST(ReceiptPrinter, APipeWithoutAReader) {
    const ims::test::TempFolder dir("receipt");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto failure = ims::send_to_printer(fifo, "bytes");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer " + fifo + " is not connected");
}

TEST(ReceiptPrinter, APipeThatStopsReadingHoldsNoLongerThanTheDeadline) {
    const ims::test::TempFolder dir("receipt");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A printer that takes a little and then nothing more.
    const auto start = std::chrono::steady_clock::now();
    const auto failure = ims::send_to_printer(fifo, big_bytes(), 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(reader);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer " + fifo + " did not take the receipt within 300 ms");
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
}

TEST(ReceiptPrinter, APipeWhoseReaderWentAway) {
    const ims::test::TempFolder dir("receipt");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // The reader goes once the writer is in: the rest of the bytes meet a broken pipe, which is
    // a failure to report, not a SIGPIPE that ends the program.
    std::thread closer([&] {
        std::this_thread::sleep_for(100ms);
        ::close(reader);
    });
    const auto failure = ims::send_to_printer(fifo, big_bytes(), 3000ms);
    closer.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("The receipt printer " + fifo + " failed: ", 0), 0u) << *failure;
}

TEST(ReceiptPrinter, SendsEverythingOverTcp) {
    const Listener listener;
    const std::string bytes =
        ims::receipt_bytes(area(content({{"Green Tea", "2", "5.0"}}, "5.0")), 42, true);
    Receiver printer(listener);
    EXPECT_EQ(ims::send_to_printer(listener.address(), bytes), std::nullopt);
    EXPECT_EQ(printer.bytes(), bytes);
}

TEST(ReceiptPrinter, ATcpPrinterThatStopsReading) {
    const Listener listener(true, 4096);
    const auto start = std::chrono::steady_clock::now();
    const auto failure = ims::send_to_printer(listener.address(), big_bytes(), 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer " + listener.address() +
                            " did not take the receipt within 300 ms");
    EXPECT_LT(took, 3s);
}

TEST(ReceiptPrinter, ARefusedConnectionIsNamed) {
    const Listener bound_only(false);  // the port is taken, nobody listens on it
    const auto failure = ims::send_to_printer(bound_only.address(), "bytes");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer " + bound_only.address() + " refused the connection");
}

TEST(ReceiptPrinter, AnAddressWithoutAPortNumber) {
    const auto failure = ims::send_to_printer("127.0.0.1:", "bytes");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "The receipt printer 127.0.0.1: is not a HOST:PORT address");
}

TEST(ReceiptPrinter, NetworkAddresses) {
    using ims::PrinterAddress;
    EXPECT_EQ(ims::printer_address("printer.lan:9101"), (PrinterAddress{"printer.lan", "9101"}));
    EXPECT_EQ(ims::printer_address("printer.lan"), (PrinterAddress{"printer.lan", "9100"}));
    EXPECT_EQ(ims::printer_address("192.168.1.50"), (PrinterAddress{"192.168.1.50", "9100"}));
    EXPECT_EQ(ims::printer_address("[fe80::1]:9102"), (PrinterAddress{"fe80::1", "9102"}));
    EXPECT_EQ(ims::printer_address("[fe80::1]"), (PrinterAddress{"fe80::1", "9100"}));
    EXPECT_EQ(ims::printer_address("fe80::1"), (PrinterAddress{"fe80::1", "9100"}));
}

TEST(ReceiptPrinter, AHostByNameTriesEachOfItsAddresses) {
    // "localhost" comes from the hosts file; its ::1 (when listed) refuses, 127.0.0.1 takes it.
    const Listener listener;
    Receiver printer(listener);
    EXPECT_EQ(ims::send_to_printer("localhost:" + std::to_string(listener.port), "bytes"),
              std::nullopt);
    EXPECT_EQ(printer.bytes(), "bytes");
}
