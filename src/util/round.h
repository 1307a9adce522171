#pragma once
// Rounding of coordinates that may come from outside (a model's answer, a monitor's scale).
#include <cmath>
#include <cstdint>
#include <limits>

namespace util {

// Rounds halves away from zero into the signed 32-bit range; NaN gives 0.
inline std::int32_t round_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

}  // namespace util
