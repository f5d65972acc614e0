/*
 * Turns an XM into the same song with each non-empty sample stored as an Ogg Vorbis stream.
 * Everything before the instruments is copied as it is; then one read position walks the
 * instruments, whose headers are copied and whose samples are decoded to floats, encoded and given
 * new lengths in the copied headers. Positions in input and output drift apart as sample sizes
 * change, so the two are tracked separately.
 */
#include "oggmod.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace {

// Little-endian. The top byte is widened to unsigned first, since shifting 0x80 or more by 24
// would overflow an int.
std::uint32_t read32(const harness::Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t read16(const harness::Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

void write32(harness::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A page only points into the stream's own buffers, which later libogg calls reuse, so it is
// copied at once.
void append(harness::Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Mono Ogg Vorbis of `pcm` (-1 to 1), at a fixed quality.
harness::Bytes vorbis(const std::vector<float>& pcm) {
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 1, 44100, 0.5f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    harness::Bytes out;
    ogg_packet header, commentHeader, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codebooks);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing here ends the page, as Vorbis requires the audio to begin on a fresh one after its
    // three headers.
    while (ogg_stream_flush(&stream, &page))
        append(out, page);

    // Takes out all the encoder has ready, from blocks to packets to full pages; run after each
    // hand-over of samples.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    append(out, page);
            }
        }
    };
    constexpr std::size_t piece = 4096;
    for (std::size_t at = 0; at < pcm.size(); at += piece) {
        const std::size_t n = std::min(piece, pcm.size() - at);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        std::memcpy(buffer[0], pcm.data() + at, n * sizeof(float));
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    // Zero samples mark the end of the stream; without this the encoder would hold back the last
    // ones.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page))
        append(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// The delta-coded sample data as PCM.
std::vector<float> decode(const harness::Bytes& b, std::size_t at, std::size_t bytes, bool wide) {
    std::vector<float> pcm;
    if (wide) {
        std::int16_t value = 0;
        for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            // Each delta adds to the last value and must wrap: in the 8-bit branch, deltas 100 and
            // 100 give 100, then -56.
            value = std::int16_t(value + std::int16_t(read16(b, at + i)));
            pcm.push_back(float(value) / 32768.0f);
        }
    } else {
        std::int8_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value = std::int8_t(value + std::int8_t(b[at + i]));
            pcm.push_back(float(value) / 128.0f);
        }
    }
    return pcm;
}

} // namespace

std::optional<harness::Bytes> toOggMod(const harness::Bytes& xm, std::string* why) {
    auto fail = [&](const char* reason) {
        *why = reason;
        return std::nullopt;
    };
    if (xm.size() < 80 || std::memcmp(xm.data(), "Extended Module: ", 17) != 0)
        return fail("not an XM");
    // The header size counts from offset 60 itself: a size of 276 puts the first pattern at 336.
    std::size_t at = 60 + read32(xm, 60);
    const unsigned patterns = read16(xm, 70), instruments = read16(xm, 72);
    for (unsigned p = 0; p < patterns; ++p) {
        if (at + 9 > xm.size())
            return fail("cut short in its patterns");
        at += read32(xm, at) + read16(xm, at + 7);
    }
    // The last pattern's stated size may carry `at` past the end, so the copy is clamped; the next
    // instrument check then refuses the file.
    harness::Bytes out(xm.begin(), xm.begin() + std::ptrdiff_t(std::min(at, xm.size())));
    for (unsigned i = 0; i < instruments; ++i) {
        if (at + 29 > xm.size())
            return fail("cut short in its instruments");
        const std::size_t size = read32(xm, at);
        const unsigned samples = read16(xm, at + 27);
        if (samples == 0) {
            if (at + size > xm.size())
                return fail("cut short in its instruments");
            out.insert(out.end(), xm.begin() + std::ptrdiff_t(at),
                       xm.begin() + std::ptrdiff_t(at + size));
            at += size;
            continue;
        }
        const std::size_t headerSize = read32(xm, at + 29);
        const std::size_t headers = at + size, data = headers + samples * headerSize;
        if (data > xm.size())
            return fail("cut short in its sample headers");
        // Where this instrument's sample headers will land in `out`, worked out before the insert
        // below changes its size.
        const std::size_t rewritten = out.size() + (headers - at);
        std::vector<harness::Bytes> pending;
        out.insert(out.end(), xm.begin() + std::ptrdiff_t(at), xm.begin() + std::ptrdiff_t(data));
        std::size_t from = data;
        for (unsigned s = 0; s < samples; ++s) {
            const std::size_t header = headers + s * headerSize;
            const std::uint32_t bytes = read32(xm, header);
            if (xm[header + 17] == 0xAD)
                return fail("ADPCM-packed samples");
            // Checked before decoding, because decode reads `bytes` bytes without looking at the
            // end of the file.
            if (from + bytes > xm.size())
                return fail("cut short in its sample data");
            if (bytes > 0) {
                const bool wide = xm[header + 14] & 0x10;
                harness::Bytes chunk(4);
                write32(chunk, 0, bytes); // the decoded size, in bytes
                const harness::Bytes ogg = vorbis(decode(xm, from, bytes, wide));
                chunk.insert(chunk.end(), ogg.begin(), ogg.end());
                // The stored length covers the four size bytes too: a 1000-byte stream gives 1004.
                // Empty samples keep their length of 0 and get no chunk.
                write32(out, rewritten + s * headerSize, std::uint32_t(chunk.size()));
                pending.push_back(std::move(chunk));
            }
            // Moves by the input's length, not the encoded one.
            from += bytes;
        }
        // Sample data follows all of the instrument's headers, in header order.
        for (const harness::Bytes& chunk : pending)
            out.insert(out.end(), chunk.begin(), chunk.end());
        at = from;
    }
    return out;
}
