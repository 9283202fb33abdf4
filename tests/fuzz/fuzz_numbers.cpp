// The three number texts: the integer and real readers against plain reference readings
// (a grammar of our own, then strtoll / strtod in the C locale), and the shortest real text
// reading back as the same double.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gmpxx.h>

#include "check.h"
#include "data/numbers.h"

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool integer_grammar(std::string_view text) {
    const std::string_view s = trim(text);
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (!digit(s[k])) return false;
    return true;
}

std::optional<std::int64_t> reference_integer(std::string_view text) {
    if (!integer_grammar(text)) return std::nullopt;
    const std::string copy(trim(text));
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(copy.c_str(), &end, 10);
    if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
    return v;
}

bool real_grammar(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t e = 0;
        while (i < s.size() && digit(s[i])) ++i, ++e;
        if (e == 0) return false;
    }
    return i == s.size();
}

std::optional<double> reference_real(std::string_view text) {
    const std::string_view s = trim(text);
    if (!real_grammar(s)) return std::nullopt;
    const std::string copy(s);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);  // correctly rounded; ERANGE keeps it
    FUZZ_CHECK(end == copy.c_str() + copy.size());
    return v;
}

bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);

    FUZZ_CHECK(ims::read_integer_text(text) == reference_integer(text));

    // The exact reading: the same grammar, any length; it agrees with the 64-bit one where
    // that one reads.
    const std::optional<mpz_class> big = ims::read_big_integer_text(text);
    FUZZ_CHECK(big.has_value() == integer_grammar(text));
    if (big) {
        std::string digits(trim(text));
        if (digits[0] == '+') digits.erase(0, 1);
        FUZZ_CHECK(*big == mpz_class(digits, 10));
        const auto small = ims::read_integer_text(text);
        FUZZ_CHECK(small.has_value() == big->fits_slong_p());
        if (small) FUZZ_CHECK(*big == static_cast<long>(*small));
    }

    const std::optional<double> ours = ims::read_real_text(text);
    const std::optional<double> ref = reference_real(text);
    FUZZ_CHECK(ours.has_value() == ref.has_value());
    if (ours) FUZZ_CHECK(same_double(*ours, *ref));

    // Any eight bytes as a double: its shortest text reads back as the same value.
    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        const std::string shown = ims::shortest_real_text(d);
        if (std::isnan(d)) {
            FUZZ_CHECK(shown == "nan");
        } else if (std::isinf(d)) {
            FUZZ_CHECK(shown == (d < 0 ? "-inf" : "inf"));
        } else {
            const std::optional<double> back = ims::read_real_text(shown);
            FUZZ_CHECK(back && same_double(*back, d));
            // Plain decimal holds a point and no exponent; exponent form has "e+" or "e-".
            const bool exp_form = shown.find('e') != std::string::npos;
            const double magnitude = std::fabs(d);
            if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
                FUZZ_CHECK(exp_form);
            } else {
                FUZZ_CHECK(!exp_form && shown.find('.') != std::string::npos);
            }
        }
    }
    return 0;
}
