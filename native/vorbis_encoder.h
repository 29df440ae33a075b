// The Ogg Vorbis encoder of native programs: libvorbisenc in VBR mode, pages through libogg,
// a random stream serial number per stream.
#pragma once

#include <memory>

#include "core/encode/ogg_encode.h"

namespace nw::native {

std::unique_ptr<encode::OggEncoder> createVorbisEncoder();

}  // namespace nw::native
