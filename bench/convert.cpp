#include "convert.h"

#include <cmath>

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
