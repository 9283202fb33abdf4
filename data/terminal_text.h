#pragma once
// Texts from bill files and command lines on their way to a terminal: UTF-8 checked, and the
// characters that would steer the terminal (or reorder what it shows) written as escapes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ims {

// How a text is shown on a terminal: valid UTF-8 as it is, except control characters, the
// line and paragraph separators and the bidirectional overrides, written \xNN or \u{NNNN}; a
// byte that is not UTF-8 is written \xNN.
std::string terminal_text(std::string_view text);

// The offset of the first byte that is not part of valid UTF-8, or nothing.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace ims
