/*
 * Turns a picture held in memory into a complete PNG byte stream through libpng, and can save that
 * stream to disk. The picture is first checked against its own depth, buffer size and palette.
 * Then row pointers and a palette are prepared, and libpng hands its output back through a
 * callback that appends to a vector. An empty vector is the sign of failure, so saving stops
 * before a file is opened when encoding has failed.
 */
#include "pngwriter.h"

#include "write.h"

#include <cstdio>
#include <png.h>

namespace generators {

int samplesPerPixel(Colour colour) {
    switch (colour) {
    case Colour::Grey:
    case Colour::Palette:
        return 1;
    case Colour::GreyAlpha:
        return 2;
    case Colour::Rgb:
        return 3;
    case Colour::Rgba:
        return 4;
    }
    return 0;
}

namespace {

bool depthAllowed(Colour colour, int depth) {
    switch (colour) {
    case Colour::Grey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Colour::Palette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return depth == 8 || depth == 16;
    }
}

// libpng would stop on most of these with an error of its own; checked
// first so that a bad picture is a plain false, never a half-written file.
bool valid(const Picture& p) {
    // Refusing a zero height here also keeps the division by height in encodePng defined.
    if (p.width == 0 || p.height == 0 || p.width > 0x7fffffffu || p.height > 0x7fffffffu)
        return false;
    if (!depthAllowed(p.colour, p.bitDepth))
        return false;
    const std::uint64_t bytesPerSample = p.bitDepth == 16 ? 2 : 1;
    // Below 16 bits a sample still takes a whole byte, so a 10 by 2 grey picture at depth 1 needs
    // 20 bytes; a 3 by 2 RGB one at depth 16 needs 3 * 2 * 3 * 2 = 36.
    const std::uint64_t size = std::uint64_t(p.width) * p.height *
                               std::uint64_t(samplesPerPixel(p.colour)) * bytesPerSample;
    if (size != p.pixels.size())
        return false;
    const int maxSample = p.bitDepth >= 8 ? 255 : (1 << p.bitDepth) - 1;
    if (p.bitDepth < 8)
        for (std::uint8_t v : p.pixels)
            if (v > maxSample)
                return false;
    if (p.colour == Colour::Palette) {
        const std::size_t entries = p.palette.size() / 3;
        // Depth 2 allows at most 4 entries; with 3 present, index 3 fits the depth but is refused
        // below because it names no colour.
        if (p.palette.empty() || p.palette.size() % 3 != 0 || entries > (1u << p.bitDepth))
            return false;
        for (std::uint8_t v : p.pixels)
            if (v >= entries)
                return false;
    }
    return true;
}

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Has nothing to do, but must exist: given null, libpng falls back to its own flush, which takes
// the io pointer for a FILE.
void flush(png_structp) {}

// Everything libpng is given lives in the caller, so that its error jump
// leaves no object of ours half made.
bool encodeInto(png_structp png, png_infop info, const Picture& p, png_bytep* rows,
                png_colorp palette) {
    // Gives 0 when set, and non-zero when a later libpng call fails and jumps back here, so it has
    // to come before them.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, p.width, p.height, p.bitDepth, int(p.colour),
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.colour == Colour::Palette)
        png_set_PLTE(png, info, palette, int(p.palette.size() / 3));
    // The smallest files: every filter tried on every row, deflate at its best.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Packing is asked for after png_write_info because libpng takes the depth from the header it
    // has just written.
    if (p.bitDepth < 8)
        png_set_packing(png); // one sample a byte in, packed rows out
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::vector<std::uint8_t> encodePng(const Picture& p) {
    std::vector<std::uint8_t> out;
    if (!valid(p))
        return out;
    const std::size_t rowBytes = p.pixels.size() / p.height;
    std::vector<png_bytep> rows(p.height);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(p.pixels.data() + y * rowBytes);
    std::vector<png_color> palette(p.palette.size() / 3);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {p.palette[3 * i], p.palette[3 * i + 1], p.palette[3 * i + 2]};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool done = false;
    if (info) {
        png_set_write_fn(png, &out, append, flush);
        done = encodeInto(png, info, p, rows.data(), palette.data());
    }
    png_destroy_write_struct(&png, &info);
    // libpng may already have appended the signature and some chunks before it failed.
    if (!done)
        out.clear();
    return out;
}

bool writePng(const std::string& path, const Picture& picture) {
    const std::vector<std::uint8_t> bytes = encodePng(picture);
    if (bytes.empty())
        return false;
    return writeBytes(path, bytes);
}

} // namespace generators
