// The C interface of the worker's encoder module: the core's encoding driver (`encodeOgg`) over
// libvorbis. The worker copies the channels in, runs one encoding, and reads the Ogg bytes
// straight out of memory. Progress goes to Module.onProgress(p).
//
// A call that fails returns 0 and leaves the reason in `nw_encode_error`.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "core/encode/ogg_encode.h"
#include "native/vorbis_encoder.h"

namespace {

nw::encode::Bytes encoded;
std::string lastError;

}  // namespace

EM_JS(void, nw_post_encode_progress, (double p), {
  if (Module["onProgress"]) Module["onProgress"](p);
});

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* nw_encode_error() { return lastError.c_str(); }

// left/right: n samples each at sampleRate (right 0 for a one-channel song); pad: seconds of
// silence put before the song. Returns the Ogg bytes, nw_encoded_size long, valid until
// nw_encoded_release or the next call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* nw_encode_ogg(const float* left, const float* right, int n, int sampleRate,
                                                       double pad) {
  try {
    lastError.clear();
    encoded = {};
    if (!left || n < 0) throw nw::encode::EncodeError("No audio to encode");
    const auto length = static_cast<std::size_t>(n);
    std::vector<std::span<const float>> channels = {std::span<const float>(left, length)};
    if (right) channels.emplace_back(right, length);
    encoded = nw::encode::encodeOgg(nw::native::createVorbisEncoder, channels, sampleRate, pad,
                                    [](double p) { nw_post_encode_progress(p); });
    return encoded.data();
  } catch (const std::exception& e) {
    encoded = {};
    lastError = e.what();
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE int nw_encoded_size() { return static_cast<int>(encoded.size()); }

EMSCRIPTEN_KEEPALIVE void nw_encoded_release() { encoded = {}; }

}  // extern "C"
