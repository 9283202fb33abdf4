#include "data/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "data/text.h"

namespace ims {

namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Length of the run of digits at the start of text.
std::size_t digit_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    return n;
}

// Whether a real text that from_chars found out of range is huge (else it is tiny). The two
// kinds sit some six hundred decimal orders apart, so a rough decimal magnitude settles it.
// body is the validated text without blanks and without a leading sign.
bool is_huge(std::string_view body) {
    const std::size_t e_pos = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e_pos);
    // The power of ten of the first non-zero mantissa digit.
    long long magnitude = 0;
    const std::size_t point = mantissa.find('.');
    const std::size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return false;  // a zero never overflows
    if (first < int_digits) {
        magnitude = static_cast<long long>(int_digits - first) - 1;
    } else {
        magnitude = -static_cast<long long>(first - int_digits);
    }
    long long exponent = 0;
    if (e_pos != std::string_view::npos) {
        std::string_view e = body.substr(e_pos + 1);
        bool negative = false;
        if (e.front() == '+' || e.front() == '-') {
            negative = e.front() == '-';
            e.remove_prefix(1);
        }
        // Saturate: anything beyond a billion is far past both ends of the range.
        for (char c : e) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 1'000'000'000) break;
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

}  // namespace

std::string shortest_real_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits as d.ddde±XX; we take the digits and the exponent apart.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    std::size_t i = 0;
    if (sci[i] == '-') {
        out += '-';
        ++i;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t k = i; k < e_pos; ++k)
        if (sci[k] != '.') digits += sci[k];
    int exponent = 0;
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);

    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        }
        return out;
    }

    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
}

namespace {

// An integer text without its blanks and its "+" (a "-" stays): what from_chars and GMP read.
std::optional<std::string_view> integer_body(std::string_view text) {
    text = trim_blanks(text);
    std::string_view number = text;
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        start = 1;
        if (text[0] == '+') number.remove_prefix(1);
    }
    const std::size_t digits = digit_run(text.substr(start));
    if (digits == 0 || start + digits != text.size()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::int64_t> read_integer_text(std::string_view text) {
    const auto number = integer_body(text);
    if (!number) return std::nullopt;
    std::int64_t value = 0;
    const auto res = std::from_chars(number->data(), number->data() + number->size(), value);
    if (res.ec != std::errc{} || res.ptr != number->data() + number->size()) return std::nullopt;
    return value;
}

std::optional<mpz_class> read_big_integer_text(std::string_view text) {
    const auto number = integer_body(text);
    if (!number) return std::nullopt;
    mpz_class value;
    // Validated above, so GMP sees only an optional "-" and decimal digits.
    if (value.set_str(std::string(*number), 10) != 0) return std::nullopt;
    return value;
}

std::optional<double> read_real_text(std::string_view text) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::string_view body = text;

    // Mantissa: digits, optionally a point and more digits; at least one digit in all.
    std::size_t pos = digit_run(text);
    std::size_t mantissa_digits = pos;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t frac = digit_run(text.substr(pos));
        pos += frac;
        mantissa_digits += frac;
    }
    if (mantissa_digits == 0) return std::nullopt;
    // Exponent: "e" or "E", an optional sign, one or more digits.
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
        const std::size_t exp_digits = digit_run(text.substr(pos));
        if (exp_digits == 0) return std::nullopt;
        pos += exp_digits;
    }
    if (pos != text.size()) return std::nullopt;

    // from_chars is independent of the C locale, which the toolkit sets from the desktop.
    double value = 0;
    const auto res =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        value = is_huge(body) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc{} || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace ims
