#include "pos/calculator.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <variant>
#include <vector>

#include "data/numbers.h"
#include "data/text.h"

namespace ims {

namespace {

// Any failure of the evaluation; the display then stays as it was.
struct Failure {};

[[noreturn]] void fail() {
    throw Failure{};
}

// ---- bounds on exact integers -----------------------------------------------------------

// Integers of more digits than this are refused, so that a few keys cannot freeze the till
// computing (or showing) a number of millions of digits.
constexpr unsigned long kMaxDigits = 100'000;
// Bits of the largest integer allowed: 10^100000 needs 332193 bits.
constexpr unsigned long kMaxBits = 332'193;

const mpz_class& digit_limit() {
    static const mpz_class limit = [] {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, kMaxDigits);
        return p;
    }();
    return limit;
}

mpz_class checked(mpz_class z) {
    if (mpz_cmpabs(z.get_mpz_t(), digit_limit().get_mpz_t()) >= 0) fail();
    return z;
}

std::size_t bits(const mpz_class& z) {
    return mpz_sizeinbase(z.get_mpz_t(), 2);
}

// ---- correctly rounded conversion to double ---------------------------------------------

// MPFR's exponent range is global state; with these bounds a 53-bit MPFR number has exactly
// the range of a double, subnormals included (after mpfr_subnormalize).
void use_double_range() {
    thread_local const bool done = [] {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        return true;
    }();
    (void)done;
}

class Rounder {
public:
    Rounder() {
        use_double_range();
        mpfr_init2(x_, 53);
        mpfr_clear_flags();
    }
    ~Rounder() { mpfr_clear(x_); }
    Rounder(const Rounder&) = delete;
    Rounder& operator=(const Rounder&) = delete;

    mpfr_ptr get() { return x_; }

    // The double nearest (ties to even) to what was set with the given ternary value; fails
    // when it is beyond the range of doubles.
    double finish(int ternary) {
        mpfr_subnormalize(x_, ternary, MPFR_RNDN);
        if (mpfr_overflow_p() || mpfr_inf_p(x_)) fail();
        return mpfr_get_d(x_, MPFR_RNDN);
    }

private:
    mpfr_t x_;
};

double to_double(const mpz_class& z) {
    Rounder r;
    return r.finish(mpfr_set_z(r.get(), z.get_mpz_t(), MPFR_RNDN));
}

// The double nearest to the exact quotient a / b (b not zero).
double quotient(const mpz_class& a, const mpz_class& b) {
    // The quotient's sign survives a zero dividend: 0 / -1 is -0.0.
    if (a == 0) return (b < 0) ? -0.0 : 0.0;
    mpq_class q(a, b);
    q.canonicalize();
    Rounder r;
    return r.finish(mpfr_set_q(r.get(), q.get_mpq_t(), MPFR_RNDN));
}

// ---- values and operations --------------------------------------------------------------

using Value = std::variant<mpz_class, double>;

bool is_int(const Value& v) {
    return std::holds_alternative<mpz_class>(v);
}
const mpz_class& as_int(const Value& v) {
    return std::get<mpz_class>(v);
}

double as_real(const Value& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    return to_double(as_int(v));
}

Value negate(const Value& v) {
    if (is_int(v)) return mpz_class(-as_int(v));
    return -std::get<double>(v);
}

enum class Op { Add, Sub, Mul, Div, FloorDiv };

// Floor of a real quotient as IEEE-minded libraries compute it: through fmod, so that the
// result is exact where the naive floor(a / b) would round up to the next whole number.
double real_floor_div(double a, double b) {
    const double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0) {
        if ((b < 0) != (mod < 0)) div -= 1.0;
    }
    if (div != 0) {
        double floored = std::floor(div);
        if (div - floored > 0.5) floored += 1.0;
        return floored;
    }
    return std::copysign(0.0, a / b);
}

Value apply(Op op, const Value& left, const Value& right) {
    if (is_int(left) && is_int(right)) {
        const mpz_class& a = as_int(left);
        const mpz_class& b = as_int(right);
        switch (op) {
            case Op::Add:
                return checked(a + b);
            case Op::Sub:
                return checked(a - b);
            case Op::Mul:
                // The product has at least bits(a) + bits(b) - 1 bits: refuse before computing.
                if (bits(a) + bits(b) - 1 > kMaxBits) fail();
                return checked(a * b);
            case Op::Div:
                if (b == 0) fail();
                return quotient(a, b);
            case Op::FloorDiv: {
                if (b == 0) fail();
                mpz_class q;
                mpz_fdiv_q(q.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
                return q;
            }
        }
    }
    const double a = as_real(left);
    const double b = as_real(right);
    switch (op) {
        case Op::Add:
            return a + b;
        case Op::Sub:
            return a - b;
        case Op::Mul:
            return a * b;
        case Op::Div:
            if (b == 0) fail();
            return a / b;
        case Op::FloorDiv:
            if (b == 0) fail();
            return real_floor_div(a, b);
    }
    fail();
}

bool is_odd_integer(double x) {
    return std::fmod(std::fabs(x), 2.0) == 1.0;
}

double real_power(double base, double exponent) {
    if (exponent == 0) return 1.0;
    if (std::isnan(base)) return base;
    if (std::isnan(exponent)) return base == 1.0 ? 1.0 : exponent;
    if (std::isinf(exponent)) {
        const double magnitude = std::fabs(base);
        if (magnitude == 1.0) return 1.0;
        if ((exponent > 0) == (magnitude > 1.0)) return std::fabs(exponent);
        return 0.0;
    }
    if (std::isinf(base)) {
        const bool odd = is_odd_integer(exponent);
        if (exponent > 0) return odd ? base : std::fabs(base);
        return odd ? std::copysign(0.0, base) : 0.0;
    }
    if (base == 0) {
        if (exponent < 0) fail();  // zero to a negative power
        return is_odd_integer(exponent) ? base : 0.0;
    }
    bool negate_result = false;
    if (base < 0) {
        // A negative base needs a whole exponent to stay real. (The base is always a literal,
        // so this cannot happen from the keys; it is here for completeness.)
        if (exponent != std::floor(exponent)) fail();
        base = -base;
        negate_result = is_odd_integer(exponent);
    }
    double result = base == 1.0 ? 1.0 : std::pow(base, exponent);
    if (std::isinf(result)) fail();  // finite inputs, a result beyond the range of reals
    return negate_result ? -result : result;
}

Value power(const Value& base, const Value& exponent) {
    if (is_int(base) && is_int(exponent) && as_int(exponent) >= 0) {
        const mpz_class& b = as_int(base);
        const mpz_class& e = as_int(exponent);
        if (e == 0 || b == 1) return mpz_class(1);
        if (b == 0) return mpz_class(0);
        if (b == -1) return mpz_class(mpz_odd_p(e.get_mpz_t()) ? -1 : 1);
        // |b| >= 2: the result has about log2|b| * e bits; refuse it before computing when
        // that is beyond the bound (the margin covers the estimate's own rounding).
        if (e > kMaxBits) fail();
        const unsigned long n = e.get_ui();
        long exp2 = 0;
        const double mantissa = mpz_get_d_2exp(&exp2, b.get_mpz_t());
        const double log2_b = static_cast<double>(exp2) + std::log2(std::fabs(mantissa));
        if (log2_b * static_cast<double>(n) > static_cast<double>(kMaxBits) + 64) fail();
        mpz_class result;
        mpz_pow_ui(result.get_mpz_t(), b.get_mpz_t(), n);
        return checked(result);
    }
    return real_power(as_real(base), as_real(exponent));
}

// ---- tokens -----------------------------------------------------------------------------

enum class Kind { Integer, Real, Plus, Minus, Times, Divide, Power, FloorDivide, End };

struct Token {
    Kind kind;
    std::string_view text;  // the literal, for numbers
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto digits_from = [&](std::size_t j) {
        while (j < s.size() && is_digit(s[j])) ++j;
        return j;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (is_digit(c)) {
            std::size_t j = digits_from(i);
            Kind kind = Kind::Integer;
            if (j < s.size() && s[j] == '.') {
                const std::size_t k = digits_from(j + 1);
                if (k == j + 1) fail();  // a point needs digits on both sides
                j = k;
                kind = Kind::Real;
            }
            if (j < s.size() && s[j] == 'e') {
                if (j + 1 >= s.size() || (s[j + 1] != '+' && s[j + 1] != '-')) fail();
                const std::size_t k = digits_from(j + 2);
                if (k == j + 2) fail();
                j = k;
                kind = Kind::Real;
            }
            tokens.push_back({kind, s.substr(i, j - i)});
            i = j;
            continue;
        }
        const bool doubled = i + 1 < s.size() && s[i + 1] == c;
        switch (c) {
            case '+':
                tokens.push_back({Kind::Plus, {}});
                break;
            case '-':
                tokens.push_back({Kind::Minus, {}});
                break;
            case '*':
                tokens.push_back({doubled ? Kind::Power : Kind::Times, {}});
                break;
            case '/':
                tokens.push_back({doubled ? Kind::FloorDivide : Kind::Divide, {}});
                break;
            default:
                fail();  // not a number or an operator (the words inf and nan among them)
        }
        i += (doubled && (c == '*' || c == '/')) ? 2 : 1;
    }
    tokens.push_back({Kind::End, {}});
    return tokens;
}

Value literal(const Token& t) {
    if (t.kind == Kind::Real) {
        // The real grammar of the number texts covers these literals, huge and tiny included.
        const auto d = read_real_text(t.text);
        if (!d) fail();
        return *d;
    }
    if (t.text.size() > 1 && t.text[0] == '0' &&
        t.text.find_first_not_of('0') != std::string_view::npos)
        fail();  // a leading zero: 00 is 0, 05 is refused
    if (t.text.size() > kMaxDigits) fail();
    return mpz_class(std::string(t.text), 10);
}

// ---- grammar ----------------------------------------------------------------------------
//   expression := term (("+" | "-") term)*
//   term       := factor (("*" | "/" | "//") factor)*
//   factor     := ("+" | "-") factor | power
//   power      := number ("**" factor)?
// Signs and power chains are read with loops, not recursion, so no display is too deep.

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    Value expression() {
        Value v = term();
        for (;;) {
            const Kind k = peek();
            if (k != Kind::Plus && k != Kind::Minus) return v;
            ++pos_;
            Value r = term();
            v = apply(k == Kind::Plus ? Op::Add : Op::Sub, v, r);
        }
    }

    bool at_end() const { return peek() == Kind::End; }

private:
    Kind peek() const { return tokens_[pos_].kind; }

    Value term() {
        Value v = factor();
        for (;;) {
            Op op;
            switch (peek()) {
                case Kind::Times:
                    op = Op::Mul;
                    break;
                case Kind::Divide:
                    op = Op::Div;
                    break;
                case Kind::FloorDivide:
                    op = Op::FloorDiv;
                    break;
                default:
                    return v;
            }
            ++pos_;
            Value r = factor();
            v = apply(op, v, r);
        }
    }

    // signs0 n0 ** signs1 n1 ** ... signsK nK is signs0(n0 ** signs1(n1 ** ... signsK(nK))).
    Value factor() {
        struct Link {
            bool negative;
            Value base;
        };
        std::vector<Link> chain;
        for (;;) {
            bool negative = false;
            while (peek() == Kind::Plus || peek() == Kind::Minus) {
                if (peek() == Kind::Minus) negative = !negative;
                ++pos_;
            }
            const Token& t = tokens_[pos_];
            if (t.kind != Kind::Integer && t.kind != Kind::Real) fail();
            ++pos_;
            chain.push_back({negative, literal(t)});
            if (peek() != Kind::Power) break;
            ++pos_;
        }
        Value v = std::move(chain.back().base);
        if (chain.back().negative) v = negate(v);
        for (std::size_t k = chain.size() - 1; k-- > 0;) {
            v = power(chain[k].base, v);
            if (chain[k].negative) v = negate(v);
        }
        return v;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

std::string display_text(const Value& v) {
    if (is_int(v)) return as_int(v).get_str(10);
    return shortest_real_text(std::get<double>(v));
}

}  // namespace

std::optional<std::string> calculate(std::string_view display) {
    try {
        Parser parser(tokenize(display));
        const Value result = parser.expression();
        if (!parser.at_end()) return std::nullopt;
        return display_text(result);
    } catch (const Failure&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace ims
