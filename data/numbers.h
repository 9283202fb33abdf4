#pragma once
// Number texts: how the till reads quantities, stocks and prices from form texts, and how it
// writes every real number it shows or saves.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ims {

// The shortest digits that read back as the same double, in plain decimal with ".0" when the
// decimal exponent is -4..15, otherwise d[.ddd]e±XX; "-0.0", "inf", "-inf", "nan".
std::string shortest_real_text(double value);

// An optional "+" or "-" and one or more decimal digits, blanks (white space) allowed around
// them, leading zeros allowed. Nothing when the text does not read or does not fit 64 bits.
std::optional<std::int64_t> read_integer_text(std::string_view text);

// The same integer texts read exactly, whatever their length.
std::optional<mpz_class> read_big_integer_text(std::string_view text);

// An optional sign, digits with at most one point (digits may be missing on one side of it,
// not on both), an optional exponent "e"/"E" with optional sign and digits; white space allowed
// around. Infinity and not-a-number words do not read.
std::optional<double> read_real_text(std::string_view text);

}  // namespace ims
