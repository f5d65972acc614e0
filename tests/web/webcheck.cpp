// What the web page's tests (tests/web/*.test.mjs) hold the page against,
// from the desktop's own decoders: the pictures SDL_image decodes, and the
// song as the sound library renders it through libopenmpt.
//
//   webcheck picture EXPECTED CANVAS WIDTH HEIGHT
//       CANVAS (the canvas's RGBA bytes) shows the picture file EXPECTED
//   webcheck unsmoothed EXPECTED SHOT
//       SHOT (a screenshot of the canvas alone) shows the picture file
//       EXPECTED scaled to the shot's size without smoothing: each pixel is
//       one of the picture's pixels at, or next to, the place it shows
//   webcheck sound SONG OUTPUT [RATE]
//       OUTPUT (16-bit stereo, as the page gave its audio device) is SONG,
//       rendered at RATE Hz (default 44100)
//   webcheck near SONG OUTPUT TOLERANCE [RATE]
//       as sound, but each sample may be off by up to TOLERANCE
//   webcheck oggmod XM OUT
//       writes XM as an OggMod (its samples in Ogg Vorbis) to OUT
//   webcheck heard SONG RECORDING FRAMES
//       the last FRAMES of RECORDING (16-bit stereo, what a sink played, from
//       a moment of its own) are SONG as the library renders it, somewhere
//       in the song, at its level
//   webcheck gaps SONG RECORDING
//       the drop-outs in RECORDING (as heard's) from its first sound to its
//       last: runs of silence longer than any SONG has of its own, as
//       "N gaps, M ms of silence, the longest L ms"; status 1 when there is one
//   webcheck audioserver
//       starts a PulseAudio server of its own with one null sink, prints
//       what its clients' environment needs, a line each (NAME=VALUE, or
//       -NAME for a variable to remove), then "ready"; then takes commands
//       on standard input, a line each, and answers each with a line:
//         record     records the sink anew ("recording")
//         save FILE  writes what it recorded so far to FILE ("saved FRAMES
//                    SOUND": the frames, and those from the first that is
//                    not silent on)
//       and stops the server at the end of the input
//   webcheck fixtures DIR
//       writes pictures the page is not built with into DIR: other.png
//       (another size), other.bmp and other.tga (the same pixels), and
//       prints their size, WIDTHxHEIGHT
// Prints what differs; status 0 when nothing does, 1 when something does.
#include "audio/audioserver.h"
#include "audio/disk.h"
#include "files.h"
#include "media/picture.h"
#include "media/render.h"
#include "oggmod.h"
#include "pngwriter.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: webcheck picture EXPECTED CANVAS WIDTH HEIGHT\n"
                         "       webcheck unsmoothed EXPECTED SHOT\n"
                         "       webcheck sound SONG OUTPUT [RATE]\n"
                         "       webcheck near SONG OUTPUT TOLERANCE [RATE]\n"
                         "       webcheck heard SONG RECORDING FRAMES\n"
                         "       webcheck gaps SONG RECORDING\n"
                         "       webcheck audioserver\n"
                         "       webcheck oggmod XM OUT\n"
                         "       webcheck fixtures DIR\n");
    return 2;
}

int picture(const char* expectedPath, const char* canvasPath, int width, int height) {
    std::string why;
    const auto bytes = harness::readFile(expectedPath, &why);
    const auto expected = bytes ? harness::decodePicture(*bytes, &why) : std::nullopt;
    if (!expected) {
        std::printf("%s: %s\n", expectedPath, why.c_str());
        return 1;
    }
    const harness::Bytes rgba = harness::readFile(canvasPath).value_or(harness::Bytes{});
    if (rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
        std::printf("%s: %zu bytes for %dx%d\n", canvasPath, rgba.size(), width, height);
        return 1;
    }
    harness::Pixels shown{width, height, {}};
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        shown.rgb.insert(shown.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    const std::string difference = harness::difference(*expected, shown);
    std::printf("%s\n", difference.empty() ? "same pixels" : difference.c_str());
    return difference.empty() ? 0 : 1;
}

std::optional<harness::Pixels> decodeFile(const char* path) {
    std::string why;
    const auto bytes = harness::readFile(path, &why);
    auto pixels = bytes ? harness::decodePicture(*bytes, &why) : std::nullopt;
    if (!pixels)
        std::printf("%s: %s\n", path, why.c_str());
    return pixels;
}

// Smoothing blends neighbours into colours of neither; a browser scaling
// without it may still pick either neighbour at a pixel's edge.
int unsmoothed(const char* expectedPath, const char* shotPath) {
    const auto expected = decodeFile(expectedPath);
    const auto shot = decodeFile(shotPath);
    if (!expected || !shot)
        return 1;
    const auto pixel = [](const harness::Pixels& p, int x, int y) {
        const std::uint8_t* at =
            &p.rgb[(std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3];
        return std::array<std::uint8_t, 3>{at[0], at[1], at[2]};
    };
    const double sx = double(expected->width) / shot->width;
    const double sy = double(expected->height) / shot->height;
    long blended = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const int cx = int((x + 0.5) * sx), cy = int((y + 0.5) * sy);
            bool found = false;
            for (int v = std::max(cy - 1, 0); !found && v <= std::min(cy + 1, expected->height - 1);
                 ++v)
                for (int u = std::max(cx - 1, 0);
                     !found && u <= std::min(cx + 1, expected->width - 1); ++u)
                    found = pixel(*expected, u, v) == pixel(*shot, x, y);
            if (!found && blended++ == 0)
                firstX = x, firstY = y;
        }
    std::printf("%dx%d shown as %dx%d: ", expected->width, expected->height, shot->width,
                shot->height);
    if (blended == 0)
        std::printf("every pixel one of the picture's\n");
    else
        std::printf("%ld pixels of colours the picture does not have there, the first at %d,%d\n",
                    blended, firstX, firstY);
    return blended == 0 ? 0 : 1;
}

// The song's bytes, or nothing with its reason printed.
std::optional<harness::Bytes> readSong(const char* songPath) {
    std::string why;
    auto song = harness::readFile(songPath, &why);
    if (!song)
        std::printf("%s: %s\n", songPath, why.c_str());
    return song;
}

int sound(const char* songPath, const char* outputPath, int rate) {
    const auto song = readSong(songPath);
    if (!song)
        return 1;
    const harness::Comparison c = harness::compare(harness::readRaw(outputPath), *song, rate);
    std::printf("%s\n", c.describe().c_str());
    return c.equal() ? 0 : 1;
}

// For songs whose samples the page decodes with other floating-point code
// than the desktop (Vorbis): the song plays, aligned as the exact check
// aligns it, and no sample is off by more than `tolerance`.
int near(const char* songPath, const char* outputPath, int tolerance, int rate) {
    const auto song = readSong(songPath);
    if (!song)
        return 1;
    const std::vector<std::int16_t> out = harness::readRaw(outputPath);
    const harness::Comparison c = harness::compare(out, *song, rate);
    if (c.frames <= c.leading) {
        std::printf("%s\n", c.describe().c_str());
        return 1;
    }
    const std::vector<std::int16_t> ref = harness::deviceFrames(*song, c.frames - c.leading, rate);
    int worst = 0;
    std::size_t at = 0, loud = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const int off = std::abs(out[2 * c.leading + i] - ref[i]);
        if (off > worst)
            worst = off, at = i / 2;
        loud += std::abs(ref[i]) > 1000;
    }
    std::printf("%zu frames from the song's start, at most %d off (song frame %zu); %zu loud "
                "samples\n",
                ref.size() / 2, worst, at, loud);
    return worst <= tolerance && loud > ref.size() / 10 ? 0 : 1;
}

// A picture of a size and pattern of its own.
generators::Picture other() {
    generators::Picture p{321, 203, generators::Colour::Rgb, 8, false, {}, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            p.pixels.insert(p.pixels.end(), {std::uint8_t(x * 7 + y), std::uint8_t(y * 5),
                                             std::uint8_t((x ^ y) * 3)});
    return p;
}

// Uncompressed 24-bit true colour, rows top to bottom.
harness::Bytes tga(const generators::Picture& p) {
    harness::Bytes out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const std::uint32_t size : {p.width, p.height})
        out.insert(out.end(), {std::uint8_t(size & 0xff), std::uint8_t(size >> 8)});
    out.insert(out.end(), {24, 0x20});
    for (std::size_t i = 0; i < p.pixels.size(); i += 3)
        out.insert(out.end(), {p.pixels[i + 2], p.pixels[i + 1], p.pixels[i]});
    return out;
}

bool save(const std::string& path, const harness::Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file && std::fclose(file) == 0 && written;
}

// What a browser played into a sound server: the sink passes it on at the
// library's rate, but the browser mixes in floating point and the server
// converts that to 16 bits its own way, so the samples are held to the song
// by their shape and level, not bit for bit.
int heard(const char* songPath, const char* recordingPath, std::size_t frames) {
    const auto song = readSong(songPath);
    if (!song)
        return 1;
    const std::vector<std::int16_t> recorded = harness::readRaw(recordingPath);
    if (frames == 0 || recorded.size() / 2 < frames) {
        std::printf("%zu frames recorded, not %zu\n", recorded.size() / 2, frames);
        return 1;
    }
    const std::vector<std::int16_t> last(recorded.end() - std::ptrdiff_t(2 * frames),
                                         recorded.end());
    // The song from its start to past the whole recording, for any offset.
    const std::vector<std::int16_t> reference =
        harness::deviceFrames(*song, recorded.size() / 2 + frames);
    const harness::Alignment found = harness::align(last, reference, frames);
    std::printf("%s\n", found.describe().c_str());
    return found.shared >= frames && found.correlation >= 0.99 && std::abs(found.gain - 1.0) <= 0.02
               ? 0
               : 1;
}

// A browser whose output runs dry plays silence, and then the song goes on
// where it was: every run of silence longer than the song's own longest in
// what it plays, counted between the recording's first and last sound.
int gaps(const char* songPath, const char* recordingPath) {
    const auto song = readSong(songPath);
    if (!song)
        return 1;
    const std::vector<std::int16_t> recorded = harness::readRaw(recordingPath);
    // Frames whose both samples are within a step of 0, run after run.
    const auto silentRuns = [](const std::vector<std::int16_t>& samples) {
        std::vector<std::size_t> runs;
        std::size_t first = samples.size() / 2, last = 0;
        for (std::size_t i = 0; i < samples.size() / 2; ++i)
            if (std::abs(samples[2 * i]) > 1 || std::abs(samples[2 * i + 1]) > 1)
                first = std::min(first, i), last = i;
        std::size_t run = 0;
        for (std::size_t i = first; i <= last && first <= last; ++i) {
            const bool silent = std::abs(samples[2 * i]) <= 1 && std::abs(samples[2 * i + 1]) <= 1;
            if (silent)
                ++run;
            if ((!silent || i == last) && run > 0)
                runs.push_back(run), run = 0;
        }
        return runs;
    };
    const std::size_t songFrames = std::max<std::size_t>(recorded.size() / 2, harness::deviceRate);
    const std::vector<std::size_t> own = silentRuns(harness::deviceFrames(*song, songFrames));
    // At least 64 frames, as the desktop's checks count a drop-out.
    const std::size_t longest =
        std::max<std::size_t>(63, own.empty() ? 0 : *std::max_element(own.begin(), own.end()));
    std::size_t count = 0, silent = 0, worst = 0;
    for (const std::size_t run : silentRuns(recorded))
        if (run > longest)
            ++count, silent += run, worst = std::max(worst, run);
    const auto ms = [](std::size_t frames) { return frames * 1000 / harness::deviceRate; };
    std::printf("%zu gaps, %zu ms of silence, the longest %zu ms, in %zu ms recorded\n", count,
                ms(silent), ms(worst), ms(recorded.size() / 2));
    return count == 0 && !recorded.empty() ? 0 : 1;
}

// One line, flushed: the tests read the answers as they come.
void answer(const std::string& line) {
    std::string flat = line;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::printf("%s\n", flat.c_str());
    std::fflush(stdout);
}

int audioserver() {
    harness::AudioServer server(harness::AudioServerKind::pulseaudio);
    if (!server.start()) {
        answer("no sound server: " + server.error());
        return 1;
    }
    for (const auto& [name, value] : server.clientEnvironment())
        answer(value ? name + "=" + *value : "-" + name);
    answer("ready");
    std::unique_ptr<harness::Recording> recording;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "record") {
            recording = std::make_unique<harness::Recording>();
            answer(recording->start(server, harness::deviceRate) ? "recording"
                                                                 : recording->error());
        } else if (line.rfind("save ", 0) == 0 && recording) {
            const std::vector<std::int16_t> samples = recording->samples();
            const auto first =
                std::find_if(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; });
            harness::Bytes bytes(samples.size() * 2);
            std::memcpy(bytes.data(), samples.data(), bytes.size());
            answer(save(line.substr(5), bytes)
                       ? "saved " + std::to_string(samples.size() / 2) + " " +
                             std::to_string(std::size_t(samples.end() - first) / 2)
                       : "cannot write " + line.substr(5));
        } else {
            answer("no such command: " + line);
        }
    }
    return 0;
}

int fixtures(const std::string& dir) {
    generators::Picture p = other();
    bool written =
        save(dir + "/other.png", generators::encodePng(p)) && save(dir + "/other.tga", tga(p));
    // Byte order R, G, B on a little-endian machine.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceFrom(p.pixels.data(), int(p.width), int(p.height), 24, int(p.width * 3),
                                 0x0000ff, 0x00ff00, 0xff0000, 0);
    written = written && surface && SDL_SaveBMP(surface, (dir + "/other.bmp").c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!written) {
        std::printf("cannot write the pictures into %s\n", dir.c_str());
        return 1;
    }
    std::printf("%ux%u\n", unsigned(p.width), unsigned(p.height));
    return 0;
}

int oggmod(const char* xmPath, const std::string& outPath) {
    std::string why;
    auto xm = harness::readFile(xmPath, &why);
    const auto out = xm ? toOggMod(*xm, &why) : std::nullopt;
    if (!out || !save(outPath, *out)) {
        std::printf("%s: %s\n", xmPath, out ? "cannot write the song" : why.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "picture" && argc == 6)
        return picture(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (command == "unsmoothed" && argc == 4)
        return unsmoothed(argv[2], argv[3]);
    if (command == "sound" && (argc == 4 || argc == 5))
        return sound(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : harness::deviceRate);
    if (command == "near" && (argc == 5 || argc == 6))
        return near(argv[2], argv[3], std::atoi(argv[4]),
                    argc == 6 ? std::atoi(argv[5]) : harness::deviceRate);
    if (command == "heard" && argc == 5)
        return heard(argv[2], argv[3], std::size_t(std::atol(argv[4])));
    if (command == "gaps" && argc == 4)
        return gaps(argv[2], argv[3]);
    if (command == "audioserver" && argc == 2)
        return audioserver();
    if (command == "oggmod" && argc == 4)
        return oggmod(argv[2], argv[3]);
    if (command == "fixtures" && argc == 3)
        return fixtures(argv[2]);
    return usage();
}
