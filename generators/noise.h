// Pseudo-random numbers that come out the same on every machine, compiler
// and library, as generated data and test fixtures must (std::rand and the
// distributions of <random> differ between libraries): a linear congruential
// generator with the constants of Numerical Recipes. Its high bits are the
// random ones, so every use takes its bits from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace generators {

class Noise {
public:
    explicit constexpr Noise(std::uint32_t seed) : state(seed) {}

    // The whole next state.
    constexpr std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Its top byte.
    constexpr std::uint8_t byte() { return std::uint8_t(next() >> 24); }
    // Its top 16 bits, signed: a frame of white noise.
    constexpr std::int16_t sample() { return std::int16_t(next() >> 16); }
    // `n` bytes in a row.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (std::uint8_t& b : out)
            b = byte();
        return out;
    }

private:
    std::uint32_t state;
};

} // namespace generators
