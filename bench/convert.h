// The library's float-to-16-bit step as it would compile with lrint inlined
// (built with -fno-math-errno), to show what the per-sample libm call costs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

// out[i] = toSample(in[i] * gain) for n values, same rounding and limits.
void convertInlined(const float* in, float gain, std::int16_t* out, std::size_t n) noexcept;
// The same results again, with SSE2: clamped before rounding, no branches.
void convertClamped(const float* in, float gain, std::int16_t* out, std::size_t n) noexcept;

} // namespace bench
