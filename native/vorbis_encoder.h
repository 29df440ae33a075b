// The Ogg Vorbis encoder: libvorbisenc in VBR mode, pages through libogg, the stream serial
// number the driver chooses. The command line links it against Debian's libvorbis; the page's worker
// runs the same file compiled to WebAssembly with the same library version (page/wasm/).
#pragma once

#include <memory>

#include "core/encode/ogg_encode.h"

namespace nw::native {

std::unique_ptr<encode::OggEncoder> createVorbisEncoder();

}  // namespace nw::native
