/*
 * Drives encodeOgg with a fake encoder and checks the calls it receives and the bytes that come
 * back. A factory passed by the test makes a RecordingEncoder, which writes to a log the test
 * owns, so the log can still be read once encoding is over. A run is expected as one configure,
 * the silent pad in chunks, the song in chunks, then finalize. The other tests pin the quality
 * level chosen by length, the serial number's inputs and the requests that must throw.
 */
#include "core/encode/ogg_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace nw::encode {
namespace {

// Records what the driver hands the encoder; each call returns a few marker bytes.
struct Call {
  std::string op;
  std::size_t samples = 0;
  std::vector<std::vector<float>> data;
};

class RecordingEncoder final : public OggEncoder {
 public:
  explicit RecordingEncoder(std::vector<Call>& log) : log_(log) {}
  void configure(int channels, int sampleRate, int vbrQuality, std::uint32_t) override {
    log_.push_back(
        {"configure " + std::to_string(channels) + " " + std::to_string(sampleRate) + " " + std::to_string(vbrQuality),
         0,
         {}});
  }
  // The samples are copied into the log because the channel pointers need not stay valid after the
  // call. The returned span views out_, which the next encode or finalize overwrites, so the
  // driver has to take the bytes before calling again.
  std::span<const std::uint8_t> encode(std::span<const float* const> channels, std::size_t samples) override {
    Call c{"encode", samples, {}};
    for (const float* ch : channels) c.data.emplace_back(ch, ch + samples);
    log_.push_back(std::move(c));
    out_ = {static_cast<std::uint8_t>(log_.size())};
    return out_;
  }
  std::span<const std::uint8_t> finalize() override {
    log_.push_back({"finalize", 0, {}});
    out_ = {0xEE, 0xFF};
    return out_;
  }

 private:
  std::vector<Call>& log_;
  Bytes out_;
};

TEST(ChooseVorbisQuality, SizeBudgetLevels) {
  struct Case {
    double seconds;
    int level;
  };
  // Pairs sit on both sides of a limit, and the limit itself belongs to the lower level: 575.9 s
  // still gets 6, 576 s already gets 5.
  const Case cases[] = {{0, 6},     {540 + 2, 6}, {575.9, 6},  {576, 5},    {600, 5},   {691.1, 5},
                        {691.2, 4}, {863.9, 4},   {864, 3},    {987.4, 3},  {987.5, 2}, {1151.9, 2},
                        {1152, 1},  {1382.3, 1},  {1382.4, 0}, {1727.9, 0}, {1728, -1}, {1800, -1}};
  for (const Case& c : cases) EXPECT_EQ(chooseVorbisQuality(c.seconds), c.level) << c.seconds;
}

TEST(EncodeOgg, SilencePadThenSongInChunksWithProgress) {
  std::vector<Call> log;
  // Twenty full chunks and a rest of 5 samples, so the short last chunk is covered too.
  const std::size_t L = 20 * kChunkSamples + 5;
  std::vector<float> left(L), right(L);
  for (std::size_t i = 0; i < L; ++i) {
    left[i] = static_cast<float>(i % 1000) / 1000.0f;
    // Mirrored values make swapped channels show up.
    right[i] = -left[i];
  }
  const std::vector<std::span<const float>> channels = {left, right};
  std::vector<double> progress;
  const Bytes out = encodeOgg([&] { return std::make_unique<RecordingEncoder>(log); }, channels, 44100, 1.5,
                              [&](double p) { progress.push_back(p); });

  ASSERT_EQ(log.size(), 1u + 3u + 21u + 1u);
  EXPECT_EQ(log[0].op, "configure 2 44100 6");
  // 1.5 s at 44100 Hz: 66150 samples of silence.
  const std::size_t padChunks[] = {32768, 32768, 614};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(log[1 + k].samples, padChunks[k]);
    ASSERT_EQ(log[1 + k].data.size(), 2u);
    for (const auto& ch : log[1 + k].data)
      for (float v : ch) ASSERT_EQ(v, 0.0f);
  }
  for (std::size_t k = 0; k < 21; ++k) {
    const Call& c = log[4 + k];
    EXPECT_EQ(c.samples, k < 20 ? kChunkSamples : 5u);
    // The first left sample and the last right sample of a chunk pin its offset and its length.
    EXPECT_EQ(c.data[0][0], left[k * kChunkSamples]);
    EXPECT_EQ(c.data[1][c.samples - 1], right[k * kChunkSamples + c.samples - 1]);
  }
  EXPECT_EQ(log.back().op, "finalize");
  // Chunks 0 and 16 report progress, nothing else does.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], 0.0);
  // Progress is the share done before the chunk: 16 of slightly more than 20 chunks, about 0.8.
  EXPECT_DOUBLE_EQ(progress[1], 16.0 * kChunkSamples / L);
  // Every returned byte, in order.
  Bytes want;
  // The marker byte is the log's size after the call. Configure is entry 1, so the 24 encode calls
  // return 2 to 25.
  for (std::size_t k = 1; k <= 24; ++k) want.push_back(static_cast<std::uint8_t>(k + 1));
  want.push_back(0xEE);
  want.push_back(0xFF);
  EXPECT_EQ(out, want);
}

TEST(EncodeOgg, ChannelCountsAndQualityEstimate) {
  struct Case {
    std::size_t channels;
    double seconds;
    double pad;
    const char* configure;
    std::size_t encodes;
  };
  // In the padded case 600 s of silence and 1 s of song make 601 s, which is past 576 and gives
  // level 5. The 4,800,000 pad samples fill 147 chunks and the song adds one, hence 148. An empty
  // song without a pad still gets configure and finalize.
  const Case cases[] = {
      {1, 1.0, 0, "configure 1 8000 6", 1},
      {3, 1.0, 0, "configure 2 8000 6", 1},      // the third channel is ignored
      {2, 1.0, 600, "configure 2 8000 5", 148},  // the pad counts toward the size estimate
      {2, 0.0, 0, "configure 2 8000 6", 0},
  };
  for (const Case& c : cases) {
    std::vector<Call> log;
    const std::vector<float> samples(static_cast<std::size_t>(c.seconds * 8000), 0.25f);
    const std::vector<std::span<const float>> channels(c.channels, samples);
    encodeOgg([&] { return std::make_unique<RecordingEncoder>(log); }, channels, 8000, c.pad);
    EXPECT_EQ(log[0].op, c.configure) << c.channels << " " << c.pad;
    EXPECT_EQ(log.size(), c.encodes + 2) << c.channels << " " << c.pad;
    for (const Call& call : log)
      if (call.op == "encode") {
        EXPECT_EQ(call.data.size(), std::min<std::size_t>(c.channels, 2));
      }
  }
}

TEST(EncodeOgg, SerialNumberFollowsTheSeedAndTheSamples) {
  const std::vector<float> a(1000, 0.25f), b(1000, 0.5f);
  using Channels = std::vector<std::span<const float>>;
  // The same inputs must give the same serial; another seed, other samples or another channel
  // count must change it.
  const std::uint32_t base = oggSerial(7, Channels{a, a});
  EXPECT_EQ(oggSerial(7, Channels{a, a}), base);  // no random device, no clock
  EXPECT_LE(base, 0x7FFFFFFFu);
  EXPECT_NE(oggSerial(8, Channels{a, a}), base);
  EXPECT_NE(oggSerial(7, Channels{a, b}), base);
  EXPECT_NE(oggSerial(7, Channels{a}), base);
}

// In order: channels of unequal length, no channels, a sample rate of 0, a negative pad, and a
// factory that returns no encoder.
TEST(EncodeOgg, BadRequestsFail) {
  std::vector<Call> log;
  const std::vector<float> a(10), b(5);
  const auto make = [&] { return std::make_unique<RecordingEncoder>(log); };
  const std::vector<std::span<const float>> uneven = {a, b}, one = {a}, none = {};
  EXPECT_THROW(encodeOgg(make, uneven, 44100, 0), EncodeError);
  EXPECT_THROW(encodeOgg(make, none, 44100, 0), EncodeError);
  EXPECT_THROW(encodeOgg(make, one, 0, 0), EncodeError);
  EXPECT_THROW(encodeOgg(make, one, 44100, -1), EncodeError);
  EXPECT_THROW(encodeOgg([] { return std::unique_ptr<OggEncoder>(); }, one, 44100, 0), EncodeError);
}

}  // namespace
}  // namespace nw::encode
