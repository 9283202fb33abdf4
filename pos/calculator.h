#pragma once
// The till's pocket calculator: evaluates the display text. Only numbers and the operators
// + - * / ** // are understood; nothing is ever run.

#include <optional>
#include <string>
#include <string_view>

namespace ims {

// The new display text, or nothing when the evaluation fails (the display then stays).
std::optional<std::string> calculate(std::string_view display);

}  // namespace ims
