#include "tavlib/common/utils/decimal.h"

#include <cstdio>
#include <cstdlib>

namespace tavlib::common::utils {

double Decimal(double value) {
  // printf rounds the exact binary value correctly (ties to even); going
  // through the text keeps the result the double nearest to that decimal.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return std::strtod(buf, nullptr);
}

}  // namespace tavlib::common::utils
