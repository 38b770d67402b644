// One value of a JSON configuration file as callers see it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace QD::Utils {

// Alternatives in this order: 0 integer, 1 text (UTF-8), 2 boolean, 3 float.
using ConfigValue = std::variant<std::int32_t, std::string, bool, double>;

}  // namespace QD::Utils
