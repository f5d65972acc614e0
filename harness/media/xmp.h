// libxmp's reading of a module, for the song's tests: a second opinion on
// what the XM writer wrote. Header only: its users link libxmp themselves.
#pragma once

#include <cstdint>
#include <vector>
#include <xmp.h>

namespace harness {

// libxmp, through a context that frees itself.
struct Xmp {
    xmp_context ctx = xmp_create_context();
    bool loaded = false;
    explicit Xmp(const std::vector<uint8_t>& bytes) {
        loaded = xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(bytes.data()),
                                             long(bytes.size())) == 0;
    }
    ~Xmp() {
        if (loaded)
            xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    Xmp(const Xmp&) = delete;
    Xmp& operator=(const Xmp&) = delete;

    xmp_module_info info() {
        xmp_module_info mi{};
        xmp_get_module_info(ctx, &mi);
        return mi;
    }
    const xmp_event& event(int pattern, int channel, int row) {
        const xmp_module* m = info().mod;
        return m->xxt[m->xxp[pattern]->index[channel]]->event[row];
    }
};

} // namespace harness
