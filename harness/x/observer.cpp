#include "x/observer.h"

#include "files.h"

#include <algorithm>

namespace harness {

bool Observer::open(const std::string& picturePath) {
    const auto bytes = readFile(picturePath);
    auto decoded = bytes ? decodePicture(*bytes) : std::nullopt;
    if (!decoded)
        return false;
    picture = std::move(*decoded);
    return x.open("");
}

bool Observer::showsPicture() const {
    const std::size_t rowBytes = std::size_t(picture.width) * 3;
    for (const Window top : x.mappedTopLevels()) {
        const auto where = x.geometry(top);
        if (!where || where->width != picture.width || where->height != picture.height)
            continue;
        // What the screen shows there, windows above included.
        bool shown = true;
        for (int y : {0, picture.height / 3, picture.height / 2, picture.height - 1}) {
            const auto row = x.capture(x.root(), where->x, where->y + y, picture.width, 1);
            const auto want = picture.rgb.begin() + std::ptrdiff_t(std::size_t(y) * rowBytes);
            if (!row || !std::equal(row->rgb.begin(), row->rgb.end(), want)) {
                shown = false;
                break;
            }
        }
        if (shown)
            return true;
    }
    return false; // X errors (a window gone while we looked) are only counted
}

} // namespace harness
