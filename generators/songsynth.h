// The soundtrack's instruments, synthesised in integer arithmetic so that the
// samples come out bit for bit the same on every machine.
#pragma once

#include "xmwriter.h"

namespace generators {

// Pitched samples hold cycles of this many frames and are tuned so that a
// tracker note plays at its concert pitch (A-4 near 440 Hz).
constexpr int sampleCycle = 128;

Instrument bass();
Instrument lead(const std::string& name, uint8_t volume, uint8_t panning);
Instrument pad();
Instrument pluck();
Instrument bell();
Instrument kick();
Instrument snare();
Instrument hihat(const std::string& name, int frames, int decay);

} // namespace generators
