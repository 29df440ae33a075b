#include "core/level/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/level/zip.h"

namespace nw::level {

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 9;  // codes up to this length decode with one table look-up

[[noreturn]] void fail(const std::string& what) { throw ZipError("Invalid deflate data: " + what); }

// LSB-first bit reader over the input; running past the end is an error, not a read of garbage.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

  // Makes at least n (<= 25) bits available, padding with zeros past the end; `overrun` tells.
  void need(int n) {
    while (count_ < n) {
      const std::uint32_t byte = pos_ < in_.size() ? in_[pos_] : 0;
      if (pos_ >= in_.size()) ++padded_;
      ++pos_;
      buf_ |= byte << count_;
      count_ += 8;
    }
  }
  std::uint32_t peek(int n) {
    need(n);
    return buf_ & ((1u << n) - 1);
  }
  void drop(int n) {
    buf_ >>= n;
    count_ -= n;
    // Bits consumed from the zero padding mean the stream ended early.
    if (padded_ * 8 > count_) fail("unexpected end of data");
  }
  std::uint32_t bits(int n) {
    if (n == 0) return 0;
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  // Stored blocks start at a byte boundary.
  void alignToByte() { drop(count_ % 8); }
  // Bytes of a stored block, read directly once the bit buffer is empty.
  std::span<const std::uint8_t> take(std::size_t n) {
    // Whole bytes still in the bit buffer go back to the input first.
    pos_ -= static_cast<std::size_t>(count_ / 8);
    buf_ = 0;
    count_ = 0;
    padded_ = 0;
    if (pos_ > in_.size() || in_.size() - pos_ < n) fail("unexpected end of data");
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint32_t buf_ = 0;
  int count_ = 0;
  int padded_ = 0;  // zero bytes appended past the end of the input
};

// Canonical Huffman code: a fast table for short codes, counts and sorted symbols for the rest.
class Huffman {
 public:
  // lengths[i] is the code length of symbol i (0 = unused). Incomplete codes are allowed only
  // where the format allows them (a single distance code); over-subscribed ones are rejected.
  void build(const std::uint8_t* lengths, int n) {
    count_.fill(0);
    for (int i = 0; i < n; ++i) ++count_[lengths[i]];
    count_[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = left * 2 - count_[len];
      if (left < 0) fail("over-subscribed code");
    }
    std::array<int, kMaxBits + 2> offs{};
    for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count_[len];
    symbols_.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
      if (lengths[i]) symbols_[static_cast<std::size_t>(offs[lengths[i]]++)] = static_cast<std::uint16_t>(i);

    // Fast table: index by the next kFastBits input bits (LSB first, so codes are bit-reversed).
    fast_.fill(0);
    int code = 0, index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      for (int k = 0; k < count_[len]; ++k) {
        const int c = code + k;
        int rev = 0;
        for (int b = 0; b < len; ++b) rev |= ((c >> b) & 1) << (len - 1 - b);
        const std::uint16_t entry =
            static_cast<std::uint16_t>((symbols_[static_cast<std::size_t>(index + k)] << 4) | len);
        for (int fill = rev; fill < (1 << kFastBits); fill += 1 << len) fast_[static_cast<std::size_t>(fill)] = entry;
      }
      index += count_[len];
      code = (code + count_[len]) << 1;
    }
  }

  int decode(BitReader& br) const {
    const std::uint32_t look = br.peek(kFastBits);
    const std::uint16_t e = fast_[look];
    if (e != 0) {
      br.drop(e & 15);
      return e >> 4;
    }
    // Longer code: walk the lengths canonically, one bit at a time.
    const std::uint32_t all = br.peek(kMaxBits);
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((all >> (len - 1)) & 1);
      const int count = count_[len];
      if (code - count < first) {
        br.drop(len);
        return symbols_[static_cast<std::size_t>(index + (code - first))];
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    fail("invalid Huffman code");
  }

 private:
  std::array<int, kMaxBits + 1> count_{};
  std::vector<std::uint16_t> symbols_;
  std::array<std::uint16_t, 1 << kFastBits> fast_{};
};

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
 public:
  Inflater(std::span<const std::uint8_t> in, std::size_t maxBytes, std::size_t expectedBytes,
           const ByteSink* sink = nullptr)
      : br_(in), max_(maxBytes), sink_(sink) {
    out_.reserve(sink ? kFlushAt + kLongestRun : std::min(expectedBytes, maxBytes));
  }

  std::uint64_t runToSink() {
    blocks();
    if (!out_.empty()) (*sink_)(std::span<const std::uint8_t>(out_));
    return handedOut_ + out_.size();
  }

  std::vector<std::uint8_t> run() {
    blocks();
    return std::move(out_);
  }

 private:
  void blocks() {
    bool last = false;
    while (!last) {
      last = br_.bits(1) != 0;
      switch (br_.bits(2)) {
        case 0:
          stored();
          break;
        case 1:
          fixed();
          break;
        case 2:
          dynamic();
          break;
        default:
          fail("invalid block type");
      }
    }
  }

  // Streaming keeps the last 32 KiB, the farthest a distance reaches back, and hands out the
  // rest whenever a MiB has gathered.
  static constexpr std::size_t kWindow = 32768;
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  static constexpr std::size_t kLongestRun = 65535;  // a stored block; a copy is at most 258

  void maybeFlush() {
    if (!sink_ || out_.size() < kFlushAt) return;
    const std::size_t n = out_.size() - kWindow;
    (*sink_)(std::span<const std::uint8_t>(out_.data(), n));
    handedOut_ += n;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
  }

  void room(std::size_t n) {
    maybeFlush();
    if (handedOut_ + out_.size() + n > max_)
      throw InflateTooLarge("Zip member too large: it inflates to more than " + std::to_string(max_ >> 20) + " MB");
  }

  void stored() {
    br_.alignToByte();
    const std::uint32_t len = br_.bits(16);
    const std::uint32_t nlen = br_.bits(16);
    if ((len ^ 0xFFFFu) != nlen) fail("stored block length check failed");
    const auto bytes = br_.take(len);
    room(bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  void fixed() {
    if (!fixedBuilt_) {
      std::array<std::uint8_t, 288> lit{};
      for (int i = 0; i < 144; ++i) lit[static_cast<std::size_t>(i)] = 8;
      for (int i = 144; i < 256; ++i) lit[static_cast<std::size_t>(i)] = 9;
      for (int i = 256; i < 280; ++i) lit[static_cast<std::size_t>(i)] = 7;
      for (int i = 280; i < 288; ++i) lit[static_cast<std::size_t>(i)] = 8;
      std::array<std::uint8_t, 30> dist{};
      dist.fill(5);
      fixedLit_.build(lit.data(), 288);
      fixedDist_.build(dist.data(), 30);
      fixedBuilt_ = true;
    }
    codes(fixedLit_, fixedDist_);
  }

  void dynamic() {
    const int nlen = static_cast<int>(br_.bits(5)) + 257;
    const int ndist = static_cast<int>(br_.bits(5)) + 1;
    const int ncode = static_cast<int>(br_.bits(4)) + 4;
    if (nlen > 286 || ndist > 30) fail("too many length or distance codes");
    static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> clen{};
    for (int i = 0; i < ncode; ++i) clen[order[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(br_.bits(3));
    Huffman clCode;
    clCode.build(clen.data(), 19);

    std::array<std::uint8_t, 286 + 30> lengths{};
    int i = 0;
    while (i < nlen + ndist) {
      const int sym = clCode.decode(br_);
      if (sym < 16) {
        lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      int repeat = 0;
      if (sym == 16) {
        if (i == 0) fail("repeat with no previous length");
        value = lengths[static_cast<std::size_t>(i - 1)];
        repeat = 3 + static_cast<int>(br_.bits(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(br_.bits(3));
      } else {
        repeat = 11 + static_cast<int>(br_.bits(7));
      }
      if (i + repeat > nlen + ndist) fail("too many code lengths");
      while (repeat--) lengths[static_cast<std::size_t>(i++)] = value;
    }
    if (lengths[256] == 0) fail("no end-of-block code");
    Huffman lit, dist;
    lit.build(lengths.data(), nlen);
    dist.build(lengths.data() + nlen, ndist);
    codes(lit, dist);
  }

  void codes(const Huffman& lit, const Huffman& dist) {
    while (true) {
      const int sym = lit.decode(br_);
      if (sym < 256) {
        room(1);
        out_.push_back(static_cast<std::uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      const int li = sym - 257;
      if (li >= 29) fail("invalid length code");
      const std::size_t len =
          kLengthBase[static_cast<std::size_t>(li)] + br_.bits(kLengthExtra[static_cast<std::size_t>(li)]);
      const int di = dist.decode(br_);
      if (di >= 30) fail("invalid distance code");
      const std::size_t d =
          kDistBase[static_cast<std::size_t>(di)] + br_.bits(kDistExtra[static_cast<std::size_t>(di)]);
      if (d > out_.size()) fail("distance too far back");
      room(len);
      const std::size_t at = out_.size();
      out_.resize(at + len);
      std::uint8_t* p = out_.data() + at;
      if (d >= len) {
        std::memcpy(p, p - d, len);
      } else {
        // The copy overlaps the bytes it produces (a run): byte by byte.
        const std::uint8_t* src = p - d;
        for (std::size_t k = 0; k < len; ++k) p[k] = src[k];
      }
    }
  }

  BitReader br_;
  std::size_t max_;
  const ByteSink* sink_ = nullptr;
  std::uint64_t handedOut_ = 0;  // bytes already given to the sink and dropped from out_
  std::vector<std::uint8_t> out_;
  Huffman fixedLit_, fixedDist_;
  bool fixedBuilt_ = false;
};

}  // namespace

std::vector<std::uint8_t> inflateRaw(std::span<const std::uint8_t> in, std::size_t maxBytes,
                                     std::size_t expectedBytes) {
  return Inflater(in, maxBytes, expectedBytes).run();
}

std::uint64_t inflateRawTo(std::span<const std::uint8_t> in, std::size_t maxBytes, const ByteSink& sink) {
  return Inflater(in, maxBytes, 0, &sink).runToSink();
}

}  // namespace nw::level
