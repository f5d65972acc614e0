// "Coppermoth", the program's soundtrack, composed as tracker data.
#pragma once

#include "xmwriter.h"

namespace coppermoth {

constexpr int channels = 12;
constexpr int rowsPerPattern = 64;
constexpr int restartOrder = 1;

// The whole song: 13 orders of 64-row patterns at 0.12 s a row, looping back to order 1.
xmwriter::Module song();

} // namespace coppermoth
