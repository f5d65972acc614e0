#include "module.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace raftsound {

bool readFile(const char* path, Bytes& out) noexcept {
    try {
        // Checked first so that opening never blocks on a pipe or a device.
        std::error_code error;
        if (!path || !std::filesystem::is_regular_file(path, error))
            return false;
        std::FILE* file = std::fopen(path, "rb");
        if (!file)
            return false;
        out.clear();
        std::byte buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        const bool ok = !std::ferror(file);
        std::fclose(file);
        return ok;
    } catch (...) {
        return false;
    }
}

namespace {

// Bounds-checked little-endian reads; every offset is 64-bit so that sums of
// declared sizes cannot wrap.
struct Reader {
    const std::byte* data;
    std::uint64_t size;

    bool has(std::uint64_t at, std::uint64_t n) const { return at <= size && n <= size - at; }
    std::uint32_t u8(std::uint64_t at) const { return std::to_integer<std::uint32_t>(data[at]); }
    std::uint32_t u16(std::uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t u32(std::uint64_t at) const { return u16(at) | u16(at + 2) << 16; }
};

constexpr char xmMagic[] = "Extended Module: ";
constexpr std::uint64_t xmFixedHeader = 60; // magic, name, 0x1a, tracker, version
constexpr std::uint64_t xmSampleHeader = 40;

} // namespace

bool xmComplete(const std::byte* data, std::size_t size) noexcept {
    const Reader r{data, size};
    const std::size_t magic = sizeof xmMagic - 1;
    if (size < magic || std::memcmp(data, xmMagic, magic) != 0)
        return true;
    if (!r.has(0, xmFixedHeader + 20))
        return false;
    if (r.u16(58) != 0x0104)
        return true; // older layouts keep instruments first; libopenmpt judges those
    const std::uint64_t headerSize = r.u32(60);
    const std::uint32_t patterns = r.u16(70);
    const std::uint32_t instruments = r.u16(72);
    std::uint64_t at = xmFixedHeader + headerSize;
    if (headerSize < 20 || !r.has(0, at))
        return false;

    for (std::uint32_t p = 0; p < patterns; ++p) {
        // length of this header (4), packing (1), rows (2), packed data size (2)
        if (!r.has(at, 9))
            return false;
        const std::uint64_t headerLength = r.u32(at);
        const std::uint64_t packed = r.u16(at + 7);
        if (headerLength < 9)
            return false;
        at += headerLength + packed;
        if (!r.has(0, at))
            return false;
    }

    for (std::uint32_t i = 0; i < instruments; ++i) {
        // size (4), name (22), type (1), sample count (2), then sample header size (4)
        if (!r.has(at, 29))
            return false;
        const std::uint64_t insSize = r.u32(at);
        const std::uint32_t samples = r.u16(at + 27);
        if (insSize < 29 || (samples > 0 && insSize < 33))
            return false;
        std::uint64_t next = at + insSize;
        if (!r.has(0, next))
            return false;
        std::uint64_t sampleBytes = 0;
        for (std::uint32_t s = 0; s < samples; ++s) {
            if (!r.has(next, xmSampleHeader))
                return false;
            sampleBytes += r.u32(next); // length in bytes, whatever the sample width
            next += xmSampleHeader;
        }
        at = next + sampleBytes;
        if (!r.has(0, at))
            return false;
    }
    return true;
}

std::unique_ptr<openmpt::module> openModule(const Bytes& data) noexcept {
    try {
        if (data.empty())
            return nullptr;
        // The probe is cheap and turns away most non-modules before a full load.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2, data.data(),
                                       data.size(),
                                       data.size()) != openmpt::probe_file_header_result_success)
            return nullptr;
        if (!xmComplete(data.data(), data.size()))
            return nullptr;
        // libopenmpt's own messages would go to standard error; nobody reads them.
        std::ostream quiet(nullptr);
        // Sub-song scanning walks the whole song at load time and is what makes
        // some crafted files slow to open; we only ever play the first sub-song.
        const std::map<std::string, std::string> ctls{{"load.skip_subsongs_init", "1"}};
        // Interpolation, stereo separation and the rest of the render
        // settings stay at libopenmpt's defaults (windowed sinc, full
        // separation): the song sounds as its tracker plays it.
        auto module = std::make_unique<openmpt::module>(data, quiet, ctls);
        module->set_repeat_count(-1);
        return module;
    } catch (...) {
        return nullptr;
    }
}

} // namespace raftsound
