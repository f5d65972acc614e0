// Watches an X server from outside for a window that shows a given picture:
// the independent check on what the preloaded stamps report.
#pragma once

#include "media/picture.h"
#include "x/xclient.h"

#include <string>

namespace harness {

class Observer {
public:
    // False when the display in DISPLAY or the picture cannot be opened.
    bool open(const std::string& picturePath);
    // True when a mapped top-level window of the picture's size shows the
    // picture on screen, judged on a few whole rows.
    bool showsPicture() const;

private:
    XClient x;
    Pixels picture;
};

} // namespace harness
