/*
 * Writes float and double values for the debug form, spelling out NaN and the infinities itself
 * and passing finite values to the JSON number helpers.
 */
#include "model/describe.h"

#include <cmath>

namespace model::describe {
namespace {

template <class F>
void append_float_debug(std::string& out, F v) {
  if (std::isnan(v)) {
    out.append("NaN");
  } else if (std::isinf(v)) {
    // Infinity has no fraction to print, so the sign alone picks the text.
    out.append(v < 0 ? "-inf" : "inf");
  } else if constexpr (std::is_same_v<F, float>) {
    json::append_float(out, v);
  } else {
    json::append_double(out, v);
  }
}

}  // namespace

void DebugWrite<double>::write(std::string& out, double v) { append_float_debug(out, v); }
void DebugWrite<float>::write(std::string& out, float v) { append_float_debug(out, v); }

}  // namespace model::describe
