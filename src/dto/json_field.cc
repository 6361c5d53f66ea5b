/*
 * Turns whole doubles under 1e15 in size into JSON integers; -0.0 stays a double.
 */
#include "dto/json_field.h"

#include <cmath>

namespace dto {

nlohmann::ordered_json NumberJson(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v)))
    return static_cast<int64_t>(v);
  return v;
}

}  // namespace dto
