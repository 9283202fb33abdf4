// The bill folder's name rules: which entries are bills and what number text each carries,
// against the rules written out plainly; and every bill number's own file name read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "data/bills.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = as_text(data, size);

    // A bill: the text after the last dot is exactly "txt"; without a dot, the name is "txt".
    std::size_t last_dot = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '.') last_dot = i;
    const bool bill =
        last_dot == std::string_view::npos ? name == "txt" : name.substr(last_dot + 1) == "txt";
    FUZZ_CHECK(ims::is_bill_entry(name) == bill);

    // The number text: everything before the first dot, and never a dot itself.
    const std::string number = ims::bill_number_text(name);
    FUZZ_CHECK(number.find('.') == std::string::npos);
    FUZZ_CHECK(name.substr(0, number.size()) == number);
    FUZZ_CHECK(number.size() == name.size() || name[number.size()] == '.');

    FuzzedDataProvider in(data, size);
    const auto n = in.ConsumeIntegral<std::int64_t>();
    const std::string file = ims::bill_file_name(n);
    FUZZ_CHECK(ims::is_bill_entry(file));
    FUZZ_CHECK(ims::bill_number_text(file) == std::to_string(n));
    return 0;
}
