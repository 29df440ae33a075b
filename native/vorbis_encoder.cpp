/*
 * Turns planar float samples into an Ogg Vorbis stream, piece by piece. Configure sets up
 * libvorbis and queues the header pages; encode and finalize then feed the analysis, whose
 * finished blocks become packets and then pages in one shared byte buffer. Both return a view of
 * that buffer, which holds only until the next of these calls. Configure must come first and can
 * succeed only once; after finalize, further samples are refused.
 */
#include "native/vorbis_encoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cstring>
#include <string>
#include <vector>

namespace nw::native {

namespace {

class VorbisEncoder final : public encode::OggEncoder {
 public:
  // The constructor sets up vi_, so it is cleared even when configure never succeeded; the rest is
  // set up only once configured_ is true. vi_ goes last because the analysis state points to it.
  ~VorbisEncoder() override {
    if (configured_) {
      ogg_stream_clear(&os_);
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
      vorbis_comment_clear(&vc_);
    }
    vorbis_info_clear(&vi_);
  }

  VorbisEncoder() { vorbis_info_init(&vi_); }

  void configure(int channels, int sampleRate, int vbrQuality, std::uint32_t serial) override {
    if (configured_) throw encode::EncodeError("The Ogg Vorbis encoder is already configured");
    if (channels < 1 || channels > 2)
      throw encode::EncodeError("Unsupported channel count " + std::to_string(channels));
    if (sampleRate < 1000 || sampleRate > 192000)
      throw encode::EncodeError("Unsupported sample rate " + std::to_string(sampleRate) + " Hz");
    if (vbrQuality < -1 || vbrQuality > 10)
      throw encode::EncodeError("Unsupported Vorbis quality " + std::to_string(vbrQuality));
    // libvorbis takes the quality as a fraction: 5 becomes 0.5 and -1 becomes -0.1.
    if (int r = vorbis_encode_init_vbr(&vi_, channels, sampleRate, static_cast<float>(vbrQuality) / 10.0f); r != 0)
      throw encode::EncodeError("Vorbis refuses " + std::to_string(channels) + " channels at " +
                                std::to_string(sampleRate) + " Hz, quality " + std::to_string(vbrQuality) + " (error " +
                                std::to_string(r) + ")");
    channels_ = channels;
    vorbis_comment_init(&vc_);
    vorbis_comment_add_tag(&vc_, "ENCODER", "Notewright");
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    // The mask keeps the serial number a non-negative int: 0x80000005 becomes 5.
    ogg_stream_init(&os_, static_cast<int>(serial & 0x7FFFFFFF));
    // Set before the header pages are appended, so that the destructor clears the library state
    // even if appending throws.
    configured_ = true;

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd_, &vc_, &header, &comments, &codebooks);
    ogg_stream_packetin(&os_, &header);
    ogg_stream_packetin(&os_, &comments);
    ogg_stream_packetin(&os_, &codebooks);
    // The headers end on their own page, so the audio starts on a fresh one.
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) appendPage(page);
  }

  std::span<const std::uint8_t> encode(std::span<const float* const> channels, std::size_t samples) override {
    requireConfigured();
    if (channels.size() != static_cast<std::size_t>(channels_))
      throw encode::EncodeError("Expected " + std::to_string(channels_) + " channels, got " +
                                std::to_string(channels.size()));
    if (finished_) throw encode::EncodeError("The Ogg Vorbis stream is already finished");
    startOutput();
    // Passing zero samples on would tell libvorbis that the stream has ended.
    if (samples == 0) return out_;
    float** buffer = vorbis_analysis_buffer(&vd_, static_cast<int>(samples));
    for (int c = 0; c < channels_; ++c)
      std::memcpy(buffer[c], channels[static_cast<std::size_t>(c)], samples * sizeof(float));
    if (vorbis_analysis_wrote(&vd_, static_cast<int>(samples)) != 0)
      throw encode::EncodeError("Vorbis could not take the samples");
    drain();
    return out_;
  }

  std::span<const std::uint8_t> finalize() override {
    requireConfigured();
    startOutput();
    if (finished_) return out_;
    // Zero samples mark the end of the stream; the last packet then carries the end flag, which
    // makes ogg_stream_pageout give out the part-filled last page without a flush.
    vorbis_analysis_wrote(&vd_, 0);
    drain();
    finished_ = true;
    return out_;
  }

 private:
  void requireConfigured() const {
    if (!configured_) throw encode::EncodeError("The Ogg Vorbis encoder is not configured");
  }

  // The header pages made by configure go out with the first chunk; later calls start empty.
  void startOutput() {
    if (handedOut_) out_.clear();
    handedOut_ = true;
  }

  void drain() {
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
      // No packet is asked for here: with bit-rate management the packets come from
      // vorbis_bitrate_flushpacket.
      if (vorbis_analysis(&vb_, nullptr) != 0) throw encode::EncodeError("Vorbis analysis failed");
      if (vorbis_bitrate_addblock(&vb_) != 0) throw encode::EncodeError("Vorbis bit-rate management failed");
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd_, &packet) == 1) {
        ogg_stream_packetin(&os_, &packet);
        ogg_page page;
        while (ogg_stream_pageout(&os_, &page) != 0) appendPage(page);
      }
    }
  }

  // The page points into memory of the ogg stream that later calls reuse, so its bytes are copied
  // at once.
  void appendPage(const ogg_page& page) {
    out_.insert(out_.end(), page.header, page.header + page.header_len);
    out_.insert(out_.end(), page.body, page.body + page.body_len);
  }

  vorbis_info vi_{};
  vorbis_comment vc_{};
  vorbis_dsp_state vd_{};
  vorbis_block vb_{};
  ogg_stream_state os_{};
  bool configured_ = false;
  bool finished_ = false;
  int channels_ = 0;
  bool handedOut_ = false;
  std::vector<std::uint8_t> out_;
};

}  // namespace

std::unique_ptr<encode::OggEncoder> createVorbisEncoder() { return std::make_unique<VorbisEncoder>(); }

}  // namespace nw::native
