// Watches an X server from outside for a window that shows a given picture:
// the independent check on what the preloaded stamps report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace bench {

class Observer {
public:
    Observer() = default;
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    // False when the display or the picture cannot be opened.
    bool open(const std::string& picturePath);
    // True when a mapped top-level window of the picture's size shows the
    // picture on screen, judged on a few whole rows.
    bool showsPicture() const;

private:
    _XDisplay* dpy = nullptr;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // the picture, 8-bit RGB rows
};

} // namespace bench
