#pragma once
// Amounts as bills write them, summed exactly: no binary rounding on the way, so a day's
// takings are the decimal sum of what the bills say, however many bills there are.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ims {

// An amount as a bill writes it, held exactly: mantissa times ten to the exponent.
struct Amount {
    std::int64_t mantissa = 0;
    int exponent = 0;
};

// Reads an amount only in the form the till writes every amount (the shortest text that reads
// back as the same double: 25.0, 0.30000000000000004, 1e+16, 1.5e-05, -6.0). Anything else, a
// hand-written 25 or 25.00 included, and inf and nan, which are no sum of money, gives nothing.
std::optional<Amount> read_amount_text(std::string_view text);
// The same, and `value` set to the double the till held, for adding up as the till did.
std::optional<Amount> read_amount_text(std::string_view text, double& value);

// An exact decimal number: units divided by ten to the scale.
class Decimal {
public:
    Decimal() = default;
    explicit Decimal(Amount amount) { add(amount); }

    void add(Amount amount);
    void add(const Decimal& other);

    int sign() const { return sgn(units_); }
    double approximate() const;
    // Below zero, zero or above zero as this is less than, equal to or more than other.
    int compare(const Decimal& other) const;
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }

    // Every digit, at least `decimals` of them after the point: 95.80000000000000004, 25.00.
    std::string exact_text(int decimals = 2) const;
    // Rounded to `decimals` places, halves away from zero: 95.80, 0.30. A value that rounds to
    // zero is written without a sign.
    std::string rounded_text(int decimals = 2) const;

private:
    void widen_to(int scale);

    mpz_class units_;
    int scale_ = 0;
};

}  // namespace ims
