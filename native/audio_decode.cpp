#include "native/audio_decode.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "native/ffmpeg_util.h"

namespace nw::native {

namespace {

constexpr int kOutRate = 22050;

class Decoder {
 public:
  explicit Decoder(const std::string& path) : path_(path), name_(std::filesystem::path(path).filename().string()) {}

  DecodedAudio run() {
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    if (ec || !std::filesystem::exists(status)) fail("No such file or directory");
    if (std::filesystem::is_directory(status)) fail("Is a directory");
    if (std::filesystem::file_size(path_, ec) == 0 && !ec) fail("The file is empty");

    AVFormatContext* raw = nullptr;
    if (int r = avformat_open_input(&raw, path_.c_str(), nullptr, nullptr); r < 0)
      fail("Not a readable audio file: " + avError(r));
    std::unique_ptr<AVFormatContext, AvCloser> fmt(raw);
    if (int r = avformat_find_stream_info(fmt.get(), nullptr); r < 0)
      fail("Not a readable audio file: " + avError(r));

    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) fail("No audio found in the file");
    AVStream* st = fmt->streams[stream];

    std::unique_ptr<AVCodecContext, AvCloser> dec(avcodec_alloc_context3(codec));
    if (!dec) fail("Out of memory");
    if (int r = avcodec_parameters_to_context(dec.get(), st->codecpar); r < 0) fail(avError(r));
    if (int r = avcodec_open2(dec.get(), codec, nullptr); r < 0) fail(avError(r));
    if (dec->sample_rate <= 0 || dec->ch_layout.nb_channels <= 0) fail("The audio stream has no sample rate or channels");

    DecodedAudio out;
    // Reserve the expected length up front so the channels are not copied as they grow.
    if (fmt->duration > 0) {
      const double seconds = std::min(kMaxSongSeconds, static_cast<double>(fmt->duration) / AV_TIME_BASE);
      const auto expected = static_cast<std::size_t>(seconds * kOutRate * 1.01) + 4096;
      out.left.reserve(expected);
      out.right.reserve(expected);
    }
    out.sourceChannels = dec->ch_layout.nb_channels;
    out.sourceRate = dec->sample_rate;
    mono_ = out.sourceChannels == 1;

    // A mono file is rendered as one channel and copied: no pan law may change its level.
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, mono_ ? 1 : 2);
    AVChannelLayout inLayout;
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&inLayout, dec->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&inLayout, &dec->ch_layout);
    SwrContext* swrRaw = nullptr;
    int r = swr_alloc_set_opts2(&swrRaw, &outLayout, AV_SAMPLE_FMT_FLTP, kOutRate, &inLayout, dec->sample_fmt,
                                dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || !swrRaw) fail("Cannot convert this audio: " + avError(r));
    swr_.reset(swrRaw);
    if (int e = swr_init(swr_.get()); e < 0) fail("Cannot convert this audio: " + avError(e));

    std::unique_ptr<AVPacket, AvCloser> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, AvCloser> frame(av_frame_alloc());
    if (!pkt || !frame) fail("Out of memory");

    int decodeErrors = 0;
    int decodedFrames = 0;
    auto drain = [&]() {
      while (true) {
        const int rr = avcodec_receive_frame(dec.get(), frame.get());
        if (rr == AVERROR(EAGAIN) || rr == AVERROR_EOF) return;
        if (rr < 0) {
          ++decodeErrors;
          return;
        }
        ++decodedFrames;
        convert(frame->extended_data, frame->nb_samples, out);
        av_frame_unref(frame.get());
      }
    };
    while ((r = av_read_frame(fmt.get(), pkt.get())) >= 0) {
      if (pkt->stream_index == stream) {
        // A damaged packet is skipped, as players do; a file of nothing but damage fails below.
        if (avcodec_send_packet(dec.get(), pkt.get()) < 0) ++decodeErrors;
        drain();
      }
      av_packet_unref(pkt.get());
    }
    if (r != AVERROR_EOF && decodedFrames == 0) fail(avError(r));
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    convert(nullptr, 0, out);  // flush the resampler

    if (out.left.empty()) fail(decodeErrors > 0 ? "The audio data is damaged" : "The file holds no audio samples");
    if (mono_) out.right = out.left;
    // Non-finite samples (broken float files) would poison every sum downstream.
    for (Series* ch : {&out.left, &out.right})
      for (float& v : *ch)
        if (!std::isfinite(v)) v = 0.0f;
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) { throw DecodeError(name_ + ": " + reason); }

  void convert(uint8_t** in, int inSamples, DecodedAudio& out) {
    const int cap = swr_get_out_samples(swr_.get(), inSamples);
    if (cap <= 0) return;
    const std::size_t at = out.left.size();
    if (static_cast<double>(at + static_cast<std::size_t>(cap)) > kMaxSongSeconds * kOutRate)
      fail("The song is longer than 30 minutes");
    out.left.resize(at + static_cast<std::size_t>(cap));
    if (!mono_) out.right.resize(at + static_cast<std::size_t>(cap));
    uint8_t* dst[2] = {reinterpret_cast<uint8_t*>(out.left.data() + at),
                       mono_ ? nullptr : reinterpret_cast<uint8_t*>(out.right.data() + at)};
    const int got = swr_convert(swr_.get(), dst, cap, const_cast<const uint8_t**>(in), inSamples);
    if (got < 0) fail("Cannot convert this audio: " + avError(got));
    out.left.resize(at + static_cast<std::size_t>(got));
    if (!mono_) out.right.resize(at + static_cast<std::size_t>(got));
  }

  std::string path_;
  std::string name_;
  bool mono_ = false;
  std::unique_ptr<SwrContext, AvCloser> swr_;
};

}  // namespace

DecodedAudio decodeAudioFile(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  return Decoder(path).run();
}

}  // namespace nw::native
