#include "data/decimal_sum.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "data/numbers.h"

namespace ims {

namespace {

// The value of a run of digits that the caller has checked; an exponent's two or three.
int digits_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// Ten to the power k, kept once made. Amounts reach from about 1e-340 to 1e+308, so a sum's
// scale and the shifts it needs stay below seven hundred.
const mpz_class& pow10(int k) {
    static const std::vector<mpz_class> table = [] {
        std::vector<mpz_class> t(1024);
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
        return t;
    }();
    if (k < 0 || static_cast<std::size_t>(k) >= table.size())
        throw std::range_error("amount out of range");
    return table[static_cast<std::size_t>(k)];
}

// The amount's digits as mantissa and exponent, and its double; only for the till's own form.
bool parse_amount(std::string_view text, Amount& amount, double& value) {
    if (text.empty() || text.size() > 32) return false;
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return false;
    if (!std::isfinite(value) || shortest_real_text(value) != text) return false;

    // Validated: an optional "-", digits with one point, optionally e±dd.
    std::string_view t = text;
    const bool negative = t.front() == '-';
    if (negative) t.remove_prefix(1);
    int exponent = 0;
    if (const std::size_t e = t.find('e'); e != std::string_view::npos) {
        std::string_view digits = t.substr(e + 1);
        const bool down = digits.front() == '-';
        digits.remove_prefix(1);
        exponent = down ? -digits_value(digits) : digits_value(digits);
        t = t.substr(0, e);
    }
    std::uint64_t mantissa = 0;
    bool after_point = false;
    for (char c : t) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (mantissa > (UINT64_MAX - 9) / 10) return false;  // never for a shortest text
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (after_point) --exponent;
    }
    while (mantissa != 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    if (mantissa == 0) exponent = 0;
    if (mantissa > static_cast<std::uint64_t>(INT64_MAX)) return false;
    amount.mantissa =
        negative ? -static_cast<std::int64_t>(mantissa) : static_cast<std::int64_t>(mantissa);
    amount.exponent = exponent;
    return true;
}

}  // namespace

std::optional<Amount> read_amount_text(std::string_view text) {
    double value = 0;
    return read_amount_text(text, value);
}

std::optional<Amount> read_amount_text(std::string_view text, double& value) {
    Amount amount;
    if (!parse_amount(text, amount, value)) return std::nullopt;
    return amount;
}

void Decimal::widen_to(int scale) {
    if (scale <= scale_) return;
    units_ *= pow10(scale - scale_);
    scale_ = scale;
}

void Decimal::add(Amount amount) {
    if (amount.mantissa == 0) return;
    // The sum keeps the finest scale it has met: 0.30000000000000004 makes it 17.
    if (-amount.exponent > scale_) widen_to(-amount.exponent);
    const mpz_class& shift = pow10(scale_ + amount.exponent);
    const std::uint64_t magnitude = amount.mantissa < 0
                                        ? 0 - static_cast<std::uint64_t>(amount.mantissa)
                                        : static_cast<std::uint64_t>(amount.mantissa);
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    if (amount.mantissa < 0)
        mpz_submul_ui(units_.get_mpz_t(), shift.get_mpz_t(), magnitude);
    else
        mpz_addmul_ui(units_.get_mpz_t(), shift.get_mpz_t(), magnitude);
}

void Decimal::add(const Decimal& other) {
    if (other.scale_ > scale_) widen_to(other.scale_);
    if (other.scale_ == scale_)
        units_ += other.units_;
    else
        units_ += other.units_ * pow10(scale_ - other.scale_);
}

int Decimal::compare(const Decimal& other) const {
    if (scale_ == other.scale_) return cmp(units_, other.units_);
    if (scale_ < other.scale_) return cmp(units_ * pow10(other.scale_ - scale_), other.units_);
    return cmp(units_, other.units_ * pow10(scale_ - other.scale_));
}

double Decimal::approximate() const {
    mpq_class q(units_, pow10(scale_));
    q.canonicalize();
    return q.get_d();
}

namespace {

// "-123.45" from the units -12345 at two decimals.
std::string decimal_digits(const mpz_class& units, int decimals) {
    const std::string digits = mpz_class(abs(units)).get_str();
    const std::size_t places = static_cast<std::size_t>(decimals);
    // At least one digit before the point.
    const std::string all =
        std::string(digits.size() <= places ? places + 1 - digits.size() : 0, '0') + digits;
    const std::string whole = all.substr(0, all.size() - places);
    const std::string sign = sgn(units) < 0 ? "-" : "";
    return places == 0 ? sign + whole : sign + whole + "." + all.substr(all.size() - places);
}

}  // namespace

std::string Decimal::exact_text(int decimals) const {
    // The fewest decimals that hold every digit, but no fewer than asked.
    mpz_class units = units_;
    int scale = scale_;
    while (scale > decimals && mpz_divisible_ui_p(units.get_mpz_t(), 10)) {
        units /= 10;
        --scale;
    }
    if (scale < decimals) {
        units *= pow10(decimals - scale);
        scale = decimals;
    }
    return decimal_digits(units, scale);
}

std::string Decimal::rounded_text(int decimals) const {
    mpz_class units;
    if (scale_ <= decimals) {
        units = units_ * pow10(decimals - scale_);
    } else {
        const mpz_class& divisor = pow10(scale_ - decimals);
        mpz_class remainder;
        mpz_tdiv_qr(units.get_mpz_t(), remainder.get_mpz_t(), units_.get_mpz_t(),
                    divisor.get_mpz_t());
        // Halves away from zero, as money is rounded.
        if (2 * abs(remainder) >= divisor) units += sgn(units_);
    }
    return decimal_digits(units, decimals);
}

}  // namespace ims
