// An XM whose samples are Ogg Vorbis streams (OggMod, ".oxm"), made from a
// plain XM: a song the page can only play with libvorbis inside it.
#pragma once

#include "files.h"

#include <optional>
#include <string>

// Every sample of `xm` encoded with libvorbis; nothing, with the reason in
// `why`, when `xm` is not an XM this reads (or has ADPCM-packed samples).
std::optional<harness::Bytes> toOggMod(const harness::Bytes& xm, std::string* why);
