// Photographs the real program's window: runs it under an X server of its
// own with the given data directory and writes what the window shows.
#include "pngwriter.h"
#include "process/stage.h"

#include <cstdio>

using namespace harness;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: %s <raftlamp> <data directory> <output.png>\n", argv[0]);
        return 2;
    }
    const std::string exe = argv[1], data = argv[2], out = argv[3];
    std::string why;
    const auto picture = readFile(data + "/bg.png", &why);
    const auto song = picture ? readFile(data + "/coppermoth.xm", &why) : std::nullopt;
    const auto expected = song ? decodePicture(*picture, &why) : std::nullopt;
    if (!expected) {
        std::printf("Cannot read %s: %s\n", data.c_str(), why.c_str());
        return 1;
    }

    Stage stage;
    if (!stage.open(&why)) {
        std::printf("No X server: %s\n", why.c_str());
        return 1;
    }
    const Files files{{"data/bg.png", *picture}, {"data/coppermoth.xm", *song}};
    // No sound device is needed for a picture.
    if (!stage.start(exe, files, {{"SDL_AUDIODRIVER", "dummy"}}, {}, &why)) {
        std::printf("Cannot start %s: %s\n", exe.c_str(), why.c_str());
        return 1;
    }
    XClient& x = stage.x;
    App& app = stage.app;
    const auto area = waitShown(x, app, *expected, milliseconds(15000), &why);
    const auto shot = area ? x.capture(*area) : std::nullopt;
    if (!shot) {
        std::printf("The window never showed the picture: %s\n%s", why.c_str(),
                    app.output().c_str());
        return 1;
    }
    x.close(x.mappedTopLevels().at(0));
    const Exit end = app.process().wait(milliseconds(5000));

    const generators::Picture png{static_cast<std::uint32_t>(shot->width),
                                  static_cast<std::uint32_t>(shot->height),
                                  generators::Colour::Rgb,
                                  8,
                                  false,
                                  shot->rgb,
                                  {}};
    if (!generators::writePng(out, png)) {
        std::printf("Cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %dx%d, read from display %s; the program ended with %s\n", out.c_str(),
                shot->width, shot->height, stage.server.display().c_str(), end.describe().c_str());
    return end.exited(0) ? 0 : 1;
}
