// "Coppermoth", the program's soundtrack, composed as tracker data.
#pragma once

#include "xmwriter.h"

namespace coppermoth {

// Orders of the song and what each is, for the song's tests and for whoever
// changes the arrangement.
constexpr int channels = 12;
constexpr int rowsPerPattern = 64;
constexpr int restartOrder = 1;

xm::Module song();

} // namespace coppermoth
