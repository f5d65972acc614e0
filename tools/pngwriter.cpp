/*
 * Turns a `Picture` into a PNG held in memory, and optionally into a file. `encodePng` validates
 * the picture, then has `addPass` collect filtered scanlines, once for a plain picture or seven
 * times for an interlaced one. Each scanline is packed by `packRow` and filtered by `filterRow`
 * against the one before it. The joined scanlines are compressed by zlib as one stream and wrapped
 * in chunks. Failure is reported as an empty vector, which `writePng` turns into false.
 */
#include "pngwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace png {

// A palette pixel counts as one sample, its index; the colours themselves live in the palette.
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

bool valid(const Picture& p) {
    if (p.width == 0 || p.height == 0 || p.width > 0x7fffffffu || p.height > 0x7fffffffu)
        return false;
    if (!depthAllowed(p.colour, p.bitDepth))
        return false;
    // Samples below 8 bits still take a whole byte each in `pixels`, and get packed only on
    // output. 16-bit samples take two bytes, copied as they are, so they must already be high byte
    // first as PNG stores them.
    const std::uint64_t bytesPerSample = p.bitDepth == 16 ? 2 : 1;
    const std::uint64_t size =
        std::uint64_t(p.width) * p.height * samplesPerPixel(p.colour) * bytesPerSample;
    if (size != p.pixels.size())
        return false;
    // At depth 2 the largest sample is 3. A larger one would spill into the neighbouring pixel's
    // bits in `packRow`.
    const int maxSample = p.bitDepth >= 8 ? 255 : (1 << p.bitDepth) - 1;
    if (p.bitDepth < 8)
        for (std::uint8_t v : p.pixels)
            if (v > maxSample)
                return false;
    if (p.colour == Colour::Palette) {
        // Three bytes an entry, and no more entries than the depth can index: 16 at depth 4. Each
        // pixel must also point at an existing entry.
        const std::size_t entries = p.palette.size() / 3;
        if (p.palette.empty() || p.palette.size() % 3 != 0 || entries > (1u << p.bitDepth))
            return false;
        for (std::uint8_t v : p.pixels)
            if (v >= entries)
                return false;
    }
    return true;
}

// PNG stores its integers high byte first.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// `type` must have at least four characters, as exactly four are copied. The checksum covers type
// and data but not the length, which is why `start` is taken after the length is written.
void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
    put32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    put32(out, std::uint32_t(crc));
}

// Picks whichever of left, above and upper left is nearest to a + b - c. With 10, 20 and 12 the
// estimate is 18, so 20 wins. Ties go to a, then b, then c, an order the decoder repeats, so it
// can't be changed.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Appends one filtered row, choosing the filter with the smallest sum of
// absolute values (the usual heuristic; it compresses smooth pictures well).
void filterRow(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& row,
               const std::vector<std::uint8_t>& prior, std::size_t bpp) {
    std::vector<std::uint8_t> best, trial(row.size());
    // Negative means no filter has been tried yet, since real scores are zero or more.
    long bestScore = -1;
    for (std::uint8_t type = 0; type < 5; ++type) {
        long score = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Neighbours come from the unfiltered rows, which a decoder has already restored at
            // this point. Bytes left of the row count as zero.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            }
            // The difference wraps modulo 256: 5 minus a predicted 10 is stored as 251. The score
            // reads it as signed, so it costs 5 and not 251.
            trial[i] = std::uint8_t(row[i] - predicted);
            score += trial[i] < 128 ? trial[i] : 256 - trial[i];
        }
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            // The filter type goes in front of its row. Only a strictly lower score replaces the
            // best, so ties keep the lower type.
            best.assign(1, type);
            best.insert(best.end(), trial.begin(), trial.end());
        }
    }
    out.insert(out.end(), best.begin(), best.end());
}

// Packs one row of pixels (x0, x0+dx, ...) of row y into PNG's bit layout.
std::vector<std::uint8_t> packRow(const Picture& p, std::uint32_t y, std::uint32_t x0,
                                  std::uint32_t dx, std::uint32_t count) {
    const std::size_t spp = samplesPerPixel(p.colour);
    const std::size_t bytesPerPixel = spp * (p.bitDepth == 16 ? 2 : 1);
    std::vector<std::uint8_t> row;
    if (p.bitDepth >= 8) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = (std::size_t(y) * p.width + x0 + i * dx) * bytesPerPixel;
            row.insert(row.end(), p.pixels.begin() + at, p.pixels.begin() + at + bytesPerPixel);
        }
        return row;
    }
    // Rounds up to whole bytes, so 10 pixels at depth 1 take 2. Starting from zero matters because
    // pixels are or-ed in and the spare bits stay clear.
    row.assign((std::size_t(count) * p.bitDepth + 7) / 8, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t v = p.pixels[std::size_t(y) * p.width + x0 + i * dx];
        const std::size_t bit = std::size_t(i) * p.bitDepth;
        // The leftmost pixel takes the highest bits. At depth 2, pixel 1 starts at bit 2 and is
        // shifted by 8 - 2 - 2 = 4.
        row[bit / 8] |= std::uint8_t(v << (8 - p.bitDepth - bit % 8));
    }
    return row;
}

// The filtered scanlines of one pass (the whole picture when not interlaced).
void addPass(std::vector<std::uint8_t>& raw, const Picture& p, std::uint32_t x0, std::uint32_t y0,
             std::uint32_t dx, std::uint32_t dy) {
    if (x0 >= p.width || y0 >= p.height)
        return; // empty passes have no scanlines at all
    // Rounds up, so a started step still counts: width 10 from column 4 in steps of 8 gives 1
    // pixel. The check above keeps the subtraction from wrapping.
    const std::uint32_t count = (p.width - x0 + dx - 1) / dx;
    // Distance in bytes to the same sample of the pixel on the left: 6 for 16-bit RGB, and at
    // least 1 where several pixels share a byte.
    const std::size_t bpp =
        std::max<std::size_t>(1, std::size_t(samplesPerPixel(p.colour)) * p.bitDepth / 8);
    std::vector<std::uint8_t> prior;
    for (std::uint32_t y = y0; y < p.height; y += dy) {
        const std::vector<std::uint8_t> row = packRow(p, y, x0, dx, count);
        // The first row of each pass is filtered against zeros, not against the last row of the
        // previous pass, whose width may differ.
        if (prior.empty())
            prior.assign(row.size(), 0);
        filterRow(raw, row, prior, bpp);
        prior = row;
    }
}

} // namespace

std::vector<std::uint8_t> encodePng(const Picture& p) {
    if (!valid(p))
        return {};
    std::vector<std::uint8_t> raw;
    if (p.interlaced) {
        // Each pass is first column, first row, column step and row step. Readers expect the
        // passes in exactly this order.
        static const std::uint32_t adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                  {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                  {0, 1, 1, 2}};
        for (const auto& pass : adam7)
            addPass(raw, p, pass[0], pass[1], pass[2], pass[3]);
    } else {
        addPass(raw, p, 0, 0, 1, 1);
    }

    // The worst-case size goes in and `compress2` replaces it with the real one, so the buffer is
    // trimmed afterwards.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, p.width);
    put32(header, p.height);
    header.push_back(std::uint8_t(p.bitDepth));
    // Written as its numeric value, so the enum must keep PNG's colour type codes.
    header.push_back(std::uint8_t(p.colour));
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filtering
    header.push_back(p.interlaced ? 1 : 0);
    chunk(out, "IHDR", header);
    // PNG requires the palette before the image data.
    if (p.colour == Colour::Palette)
        chunk(out, "PLTE", p.palette);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

bool writePng(const std::string& path, const Picture& picture) {
    // Encoding comes before opening, so a refused picture doesn't create or truncate the file.
    const std::vector<std::uint8_t> bytes = encodePng(picture);
    if (bytes.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // `fclose` stands first so that it runs even after a short write.
    return std::fclose(file) == 0 && written;
}

} // namespace png
