// One frame pass of the real classes (drain, flip, draw) on a picture of the
// given size, against a memcpy of the picture's bytes in the same run, with
// the pass taken apart into its steps. The video driver is whatever SDL picks
// from the environment (dummy, or X11 through DISPLAY).
//
//   bench_frame WIDTH HEIGHT [ROUNDS [BPP]]
//
// BPP is the depth asked of the window, 24 as the program asks; another
// value shows what a different choice would cost.
//
// Prints one line per measured step: label, size, step, median and minimum
// microseconds per call, and the median of the per-round ratios to memcpy.
#include "event.h"
#include "files.h"
#include "image.h"
#include "noise.h"
#include "pngwriter.h"
#include "stats.h"
#include "video.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A gradient with some noise, so no step can take a shortcut on flat colour.
generators::Picture makePicture(int w, int h) {
    generators::Picture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(std::size_t(w) * h * 3);
    generators::Noise noise(12345);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p.pixels[(std::size_t(y) * w + x) * 3];
            px[0] = std::uint8_t(x * 255 / w);
            px[1] = std::uint8_t(y * 255 / h);
            px[2] = noise.byte();
        }
    return p;
}

struct Step {
    const char* name;
    std::function<void()> run;
    std::vector<double> perCall; // microseconds, one figure per round
};

std::string format(const SDL_PixelFormat* f) {
    char text[96];
    std::snprintf(text, sizeof text, "%dbpp R%08x G%08x B%08x", f->BitsPerPixel, f->Rmask, f->Gmask,
                  f->Bmask);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: bench_frame WIDTH HEIGHT [ROUNDS [BPP]]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    const int bpp = argc > 4 ? std::atoi(argv[4]) : 24;

    // Loaded from a real PNG file by the real class, so the surface has the
    // format the program gets from SDL_image.
    const harness::TempDir scratch;
    const auto path = scratch.write("picture.png", generators::encodePng(makePicture(w, h)));
    if (path.empty()) {
        std::printf("cannot write a picture into %s\n", scratch.path().c_str());
        return 1;
    }
    Event input;
    Image background;
    background.load(path.c_str());

    SDL_Surface* screen = Video::createWindow(w, h, bpp, false, "GLOWMARCHERS RAFTLAMP #1");
    if (!screen)
        return 1;
    char name[32] = "?";
    SDL_VideoDriverName(name, sizeof name);
    const std::string label = bpp == 24 ? name : name + std::string("_") + argv[4] + "bpp";
    const char* driver = label.c_str();
    std::printf("# driver %s, screen %dx%d %s flags %08x, picture %s\n", driver, screen->w,
                screen->h, format(screen->format).c_str(), screen->flags,
                format(background.surface->format).c_str());

    // What a picture converted to the screen's format would cost, for comparison.
    SDL_Surface* converted = SDL_DisplayFormat(background.surface);

    const std::size_t bytes = std::size_t(background.surface->pitch) * h;
    std::vector<std::uint8_t> copy(bytes);
    const auto* pixels = static_cast<const std::uint8_t*>(background.surface->pixels);

    std::vector<Step> steps = {
        {"memcpy", [&] { harness::keptCopy(copy.data(), pixels, bytes); }, {}},
        {"frame",
         [&] {
             input.update();
             SDL_Flip(screen);
             background.show(screen, 0, 0);
         },
         {}},
        {"drain", [&] { input.update(); }, {}},
        {"flip", [&] { SDL_Flip(screen); }, {}},
        {"blit", [&] { background.show(screen, 0, 0); }, {}},
        {"blit_converted",
         [&] {
             SDL_Rect at{0, 0, 0, 0};
             SDL_UpperBlit(converted, nullptr, screen, &at);
         },
         {}},
    };

    for (Step& s : steps) // warm-up: caches, first-touch of pages, server set-up
        for (int i = 0; i < 3; ++i)
            s.run();

    // Rounds rotate the order of the steps so drift on a shared machine hits
    // them all alike.
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < steps.size(); ++k) {
            Step& s = steps[(k + r) % steps.size()];
            s.perCall.push_back(harness::perCall(s.run, 0.03));
        }

    const std::vector<double>& base = steps[0].perCall;
    for (const Step& s : steps) {
        std::vector<double> ratio;
        for (std::size_t r = 0; r < s.perCall.size(); ++r)
            ratio.push_back(s.perCall[r] / base[r]);
        std::printf("%s\t%dx%d\t%s\t%.1f\t%.1f\t%.3f\n", driver, w, h, s.name,
                    harness::median(s.perCall), harness::minimum(s.perCall),
                    harness::median(ratio));
    }
    std::fflush(stdout);
    // Straight out: the program itself never tears down either.
    std::_Exit(0);
}
