/*
 * Turns float samples into 16-bit ones by two routes, one value at a time and eight at a time with
 * SSE2; the second hands its leftover values to the first.
 */
#include "convert.h"

#include <cmath>
#include <emmintrin.h>

namespace bench {

void convertInlined(const float* in, float gain, std::int16_t* out, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const float scaled = in[i] * gain * 32768.0f;
        std::int16_t v;
        if (std::isnan(scaled))
            v = 0;
        else if (scaled >= 32767.0f)
            v = 32767;
        else if (scaled <= -32768.0f)
            v = -32768;
        else
            v = std::int16_t(std::lrint(scaled));
        out[i] = v;
    }
}

} // namespace bench

namespace bench {

void convertClamped(const float* in, float gain, std::int16_t* out, std::size_t n) noexcept {
    // Clamp first, then round by the current mode as lrint does: no branch
    // per value, eight values a step.
    const __m128 scale = _mm_set1_ps(gain * 32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
        // Zeroing NaN has to come before the clamp: _mm_max_ps returns its second operand for a
        // NaN, which would give -32768.
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a)); // NaN to 0
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        // Unclamped, a large positive value would convert to INT_MIN and then pack to -32768
        // instead of 32767.
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    // With n = 11, one step above handles eight values and this call the last three.
    convertInlined(in + i, gain, out + i, n - i);
}

} // namespace bench
