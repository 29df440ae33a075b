#include "native/audio_decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "core/signal/resample.h"
#include "native/ffmpeg_util.h"
#include "native/files/files.h"

namespace nw::native {

namespace {

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A layout FFmpeg can mix from: an unspecified order becomes the default layout of its count.
void usableLayout(const AVChannelLayout& in, AVChannelLayout& out) {
  if (in.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&out, in.nb_channels);
  else
    av_channel_layout_copy(&out, &in);
}

// Collects planar float output at one rate from input whose layout, rate and sample format may
// change between calls: each change flushes the resampler and builds a new one. Mono input is
// resampled as one channel and copied, so no pan law changes its level; the right channel is
// kept from the first input with more than one channel on (filled with the left up to there).
class Resampler {
 public:
  Resampler(int outRate, std::size_t maxSamples, std::string name)
      : outRate_(outRate), maxSamples_(maxSamples), name_(std::move(name)) {}
  ~Resampler() { av_channel_layout_uninit(&inLayout_); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  void reserve(std::size_t samples) {
    left_.reserve(samples);
    right_.reserve(samples);
  }

  void feed(const AVChannelLayout& layout, int rate, AVSampleFormat format, const uint8_t* const* data, int samples) {
    if (!swr_ || rate != inRate_ || format != inFormat_ || av_channel_layout_compare(&layout, &inLayout_) != 0) {
      flush();
      configure(layout, rate, format);
    }
    convert(data, samples);
  }

  // Ends the input: the resampler's delayed samples come out.
  void flush() {
    if (swr_) convert(nullptr, 0);
  }

  // The collected channels (right equal to left when all input was mono), non-finite samples
  // (broken float files) set to 0 so they cannot poison every sum downstream.
  void finish(DecodedAudio& out) {
    flush();
    if (!stereo_) right_ = left_;
    for (Series* ch : {&left_, &right_})
      for (float& v : *ch)
        if (!std::isfinite(v)) v = 0.0f;
    out.left = std::move(left_);
    out.right = std::move(right_);
    out.sampleRate = outRate_;
  }

  std::size_t size() const { return left_.size(); }

 private:
  [[noreturn]] void fail(const std::string& reason) const { throw DecodeError(name_ + ": " + reason); }

  void configure(const AVChannelLayout& layout, int rate, AVSampleFormat format) {
    swr_.reset();
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &layout);
    inRate_ = rate;
    inFormat_ = format;
    outChannels_ = layout.nb_channels == 1 ? 1 : 2;
    if (outChannels_ == 2 && !stereo_) {
      right_ = left_;
      right_.reserve(left_.capacity());
      stereo_ = true;
    }
    AVChannelLayout in, out;
    usableLayout(layout, in);
    av_channel_layout_default(&out, outChannels_);
    SwrContext* raw = nullptr;
    const int r = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLTP, outRate_, &in, format, rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (r < 0 || !raw) fail("Cannot convert this audio: " + avError(r));
    swr_.reset(raw);
    if (const int e = swr_init(swr_.get()); e < 0) fail("Cannot convert this audio: " + avError(e));
  }

  void convert(const uint8_t* const* in, int inSamples) {
    const int cap = swr_get_out_samples(swr_.get(), inSamples);
    if (cap <= 0) return;
    const std::size_t at = left_.size();
    if (at + static_cast<std::size_t>(cap) > maxSamples_) fail("The song is longer than 30 minutes");
    left_.resize(at + static_cast<std::size_t>(cap));
    if (stereo_) right_.resize(at + static_cast<std::size_t>(cap));
    uint8_t* dst[2] = {reinterpret_cast<uint8_t*>(left_.data() + at),
                       outChannels_ == 2 ? reinterpret_cast<uint8_t*>(right_.data() + at) : nullptr};
    const int got = swr_convert(swr_.get(), dst, cap, const_cast<const uint8_t**>(in), inSamples);
    if (got < 0) fail("Cannot convert this audio: " + avError(got));
    left_.resize(at + static_cast<std::size_t>(got));
    if (stereo_) {
      right_.resize(at + static_cast<std::size_t>(got));
      // A mono stretch inside a stereo song plays on both sides.
      if (outChannels_ == 1)
        std::copy(left_.begin() + static_cast<std::ptrdiff_t>(at), left_.end(),
                  right_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  int outRate_;
  std::size_t maxSamples_;
  std::string name_;
  std::unique_ptr<SwrContext, AvCloser> swr_;
  AVChannelLayout inLayout_{};
  int inRate_ = 0;
  AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
  int outChannels_ = 0;
  bool stereo_ = false;
  Series left_, right_;
};

std::size_t maxSamplesAt(int rate) { return static_cast<std::size_t>(kMaxSongSeconds * rate); }

class Decoder {
 public:
  Decoder(const std::string& path, int outRate) : path_(path), name_(fileName(path)), outRate_(outRate) {}

  DecodedAudio run() {
    requireSongFile(path_);

    AVFormatContext* raw = nullptr;
    if (int r = avformat_open_input(&raw, path_.c_str(), nullptr, nullptr); r < 0)
      fail("Not a readable audio file: " + avError(r));
    std::unique_ptr<AVFormatContext, AvCloser> fmt(raw);
    if (int r = avformat_find_stream_info(fmt.get(), nullptr); r < 0) fail("Not a readable audio file: " + avError(r));

    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) fail("No audio found in the file");

    std::unique_ptr<AVCodecContext, AvCloser> dec(avcodec_alloc_context3(codec));
    if (!dec) fail("Out of memory");
    if (int r = avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar); r < 0) fail(avError(r));
    if (int r = avcodec_open2(dec.get(), codec, nullptr); r < 0) fail(avError(r));
    if (dec->sample_rate <= 0 || dec->ch_layout.nb_channels <= 0)
      fail("The audio stream has no sample rate or channels");

    DecodedAudio out;
    out.sourceChannels = dec->ch_layout.nb_channels;
    out.sourceRate = dec->sample_rate;
    const int rate = outRate_ == kSourceRate ? std::min(dec->sample_rate, kMaxSongRate) : outRate_;
    Resampler resampler(rate, maxSamplesAt(rate), name_);
    // Reserve the expected length up front so the channels are not copied as they grow.
    if (fmt->duration > 0) {
      const double seconds = std::min(kMaxSongSeconds, static_cast<double>(fmt->duration) / AV_TIME_BASE);
      resampler.reserve(static_cast<std::size_t>(seconds * rate * 1.01) + 4096);
    }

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
        // Each frame is converted as it says it is: the layout and rate may change midway.
        const int frameRate = frame->sample_rate > 0 ? frame->sample_rate : dec->sample_rate;
        if (frame->nb_samples > 0 && frame->ch_layout.nb_channels > 0 && frameRate > 0) {
          ++decodedFrames;
          resampler.feed(frame->ch_layout, frameRate, static_cast<AVSampleFormat>(frame->format), frame->extended_data,
                         frame->nb_samples);
        }
        av_frame_unref(frame.get());
      }
    };
    int r = 0;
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

    resampler.finish(out);
    if (out.left.empty()) fail(decodeErrors > 0 ? "The audio data is damaged" : "The file holds no audio samples");
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& reason) const { throw DecodeError(name_ + ": " + reason); }

  std::string path_;
  std::string name_;
  int outRate_;
};

}  // namespace

void requireSongFile(const std::string& path) {
  const auto fail = [&](const std::string& reason) { return DecodeError(fileName(path) + ": " + reason); };
  const files::Found found = files::itemThrough(path);
  if (found.item.kind == files::ItemKind::None) throw fail(found.reason);
  if (found.item.kind == files::ItemKind::Folder) throw fail("Is a directory");
  if (found.item.kind != files::ItemKind::File) throw fail("Not a regular file");
  if (found.item.size == 0) throw fail("The file is empty");
}

DecodedAudio decodeAudioFile(const std::string& path, int outRate) {
  av_log_set_level(AV_LOG_QUIET);
  DecodedAudio source = Decoder(path, kSourceRate).run();
  if (outRate == kSourceRate) return source;
  try {
    return resampleAudio(source, outRate);
  } catch (const std::invalid_argument& e) {
    throw DecodeError(fileName(path) + ": " + e.what());
  }
}

DecodedAudio resampleAudio(const DecodedAudio& audio, int outRate) {
  if (audio.sampleRate == outRate) return audio;
  // The core's resampler, the one the page uses after the web platform's decoding: the same
  // samples at the file's rate give the same analysis samples on both.
  DecodedAudio out;
  out.sourceChannels = audio.sourceChannels;
  out.sourceRate = audio.sourceRate;
  out.sampleRate = outRate;
  out.left = signal::resample(audio.left, audio.sampleRate, outRate);
  // A mono file's two channels are one: resampled once.
  out.right = audio.right == audio.left ? out.left : signal::resample(audio.right, audio.sampleRate, outRate);
  return out;
}

}  // namespace nw::native
