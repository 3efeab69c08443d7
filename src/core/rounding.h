#ifndef ZENTOR_USAGE_CORE_ROUNDING_H_
#define ZENTOR_USAGE_CORE_ROUNDING_H_

#include <cstdint>

// Rounding to whole numbers without the maths library: on a processor
// without SSE4.1 the compiler calls libm for round and ceil, and loading
// one more shared library costs every short call of the companion more
// than the rest of its work. For magnitudes below 2^62; callers check.

inline double truncatedWhole(double x) { return static_cast<double>(static_cast<std::int64_t>(x)); }

// Halves away from zero, exactly: the fraction is compared, never added.
inline double roundedWhole(double x) {
  const double whole = truncatedWhole(x);
  const double fraction = x - whole;  // exact below 2^52, and 0 above it
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}

inline double ceiledWhole(double x) {
  const double whole = truncatedWhole(x);
  return whole < x ? whole + 1 : whole;
}

#endif  // ZENTOR_USAGE_CORE_ROUNDING_H_
