// The soundtrack's instruments, synthesised in integer arithmetic so that the
// samples come out bit for bit the same on every machine.
#pragma once

#include "xmwriter.h"

namespace songsynth {

// Pitched samples hold cycles of this many frames and are tuned so that a
// tracker note plays at its concert pitch (A-4 near 440 Hz).
constexpr int cycle = 128;

xmwriter::Instrument bass();
xmwriter::Instrument lead(const std::string& name, uint8_t volume, uint8_t panning);
xmwriter::Instrument pad();
xmwriter::Instrument pluck();
xmwriter::Instrument bell();
xmwriter::Instrument kick();
xmwriter::Instrument snare();
xmwriter::Instrument hihat(const std::string& name, int frames, int decay);

} // namespace songsynth
