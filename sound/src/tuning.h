// The library's tuning: the device buffer it asks for. Internal; tests and
// benchmarks see it through raftlamp::sound_core, scripts read the #define.
#pragma once

#include "raftsound.h"

// Frames in each buffer the library renders and asks the device for: short
// enough for pause and stop to take effect at once, long enough to ride out
// a busy machine.
#define RAFTSOUND_BUFFER_FRAMES 1024
// One such buffer at RAFTSOUND_RATE, in whole milliseconds (23).
#define RAFTSOUND_BUFFER_MS (RAFTSOUND_BUFFER_FRAMES * 1000 / RAFTSOUND_RATE)
