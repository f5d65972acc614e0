// "Coppermoth", the program's soundtrack, composed as tracker data.
#pragma once

#include "xmwriter.h"

namespace generators {

constexpr int coppermothChannels = 12;
constexpr int coppermothRowsPerPattern = 64;
constexpr int coppermothRestartOrder = 1;

// The whole song: 13 orders of 64-row patterns at 0.12 s a row, looping back to order 1.
Module coppermoth();

} // namespace generators
