#pragma once
// The character classes the program's text readers share (numbers, amounts, bill files, the
// calculator's keys, a server's key texts): ASCII only, whatever the locale, and on a char,
// where <cctype>'s take an int that a negative char would make undefined.

namespace ims {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The C "isspace" set in the "C" locale: the blanks SQLite skips around a number, and the only
// ones a form field's number text is allowed around it.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace ims
