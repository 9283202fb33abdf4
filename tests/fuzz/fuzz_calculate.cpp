// The pocket calculator: any display either fails or gives a result that is itself a display
// evaluating to the same result. Slow or memory-hungry inputs fail the run (-timeout=1
// -rss_limit_mb=500 in run.sh).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "pos/calculator.h"

namespace {

bool is_integer_text(const std::string& s) {
    std::size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    if (s[i] == '0' && s.size() > i + 1) return false;  // no leading zeros
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return s != "-0";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::string> result = ims::calculate(as_text(data, size));
    if (!result) return 0;
    FUZZ_CHECK(!result->empty());
    if (*result == "inf" || *result == "-inf" || *result == "nan") {
        // Shown, but not a number the next "=" can read.
        FUZZ_CHECK(!ims::calculate(*result));
        return 0;
    }
    if (is_integer_text(*result)) {
        FUZZ_CHECK(result->size() <= 100'001);  // the bound on exact integers
    } else {
        FUZZ_CHECK(result->find_first_of(".e") != std::string::npos);
    }
    // A result left on the display evaluates to itself.
    FUZZ_CHECK(ims::calculate(*result) == result);
    return 0;
}
