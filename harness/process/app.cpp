#include "process/app.h"

#include <cstdlib>
#include <functional>

namespace harness {

bool App::start(const std::string& exe, const std::string& display, const Files& files,
                const Environment& env, const std::vector<std::string>& args) {
    for (const auto& [path, bytes] : files)
        if (work.write(path, bytes).empty()) {
            failure = "cannot write " + path;
            return false;
        }
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    // Under LeakSanitizer a leak inside libX11 would turn every exit status
    // into 1; a caller's own LSAN_OPTIONS still come first.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    Environment all{{"DISPLAY", display},
                    {"LSAN_OPTIONS", std::string(lsan ? lsan : "") + (lsan ? ":" : "") +
                                         "suppressions=" HARNESS_DIR "/x/x11-leaks.supp"}};
    all.insert(all.end(), env.begin(), env.end());
    if (!child.start(argv, work.path(), all, logs.path() / "stdout", logs.path() / "stderr")) {
        failure = child.error();
        return false;
    }
    return true;
}

namespace {

// Polls until the display's one mapped top-level window shows `picture`, or
// `ended` holds.
std::optional<Window> waitPicture(const XClient& x, const Pixels& picture, milliseconds timeout,
                                  const std::function<bool()>& ended, std::string* last) {
    Window area = 0;
    *last = "no window";
    waitUntil(
        [&] {
            if (ended())
                return true;
            const std::vector<Window> tops = x.mappedTopLevels();
            if (tops.size() != 1)
                return false;
            area = x.drawingArea(tops[0]);
            const auto seen = x.capture(area);
            x.takeErrors(); // a window still being set up may refuse
            *last = seen ? difference(picture, *seen) : "window unreadable";
            return last->empty();
        },
        timeout);
    if (!last->empty())
        return std::nullopt;
    return area;
}

} // namespace

std::optional<Window> waitShown(const XClient& x, App& app, const Pixels& picture,
                                milliseconds timeout, std::string* why) {
    std::string last;
    auto area = waitPicture(
        x, picture, timeout, [&] { return !app.process().running(); }, &last);
    if (auto end = app.process().poll(milliseconds(0))) {
        last = "the program ended: " + end->describe();
        area.reset();
    }
    if (!area && why)
        *why = last;
    return area;
}

std::optional<Window> waitShown(const XClient& x, const Pixels& picture, milliseconds timeout,
                                std::string* why) {
    std::string last;
    auto area = waitPicture(
        x, picture, timeout, [] { return false; }, &last);
    if (!area && why)
        *why = last;
    return area;
}

Exit waitEnd(const XClient& x, App& app, milliseconds timeout, const std::string& title,
             bool* window) {
    bool titled = false;
    waitUntil(
        [&] {
            if (!title.empty())
                for (const Window top : x.mappedTopLevels())
                    titled = titled || x.title(top) == title;
            return !app.process().running();
        },
        timeout);
    x.takeErrors(); // a window that went while we looked
    *window = title.empty() ? x.windowAppeared() : titled;
    return app.process().wait(milliseconds(0));
}

bool repainted(const XClient& x, App& app, Window area, const Pixels& picture,
               milliseconds timeout) {
    if (picture.rgb.size() < 3)
        return false;
    const std::uint8_t* p = picture.rgb.data();
    x.fill(area, 0, 0, 1, 1, 255 - p[0], 255 - p[1], 255 - p[2]);
    bool back = false;
    waitUntil(
        [&] {
            const auto seen = x.capture(area, 0, 0, 1, 1);
            back = seen && seen->rgb[0] == p[0] && seen->rgb[1] == p[1] && seen->rgb[2] == p[2];
            return back || !app.process().running();
        },
        timeout);
    return back;
}

} // namespace harness
