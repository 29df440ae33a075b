// Zips for the reader's tests with deflated members, as a standard writer makes them: deflated
// by zlib, with the CRC-32 and the size of the bytes they inflate to.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/level/zip.h"

namespace nw::testing {

using level::Bytes;

inline std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline void put32At(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A deflated member: the raw DEFLATE stream and what it inflates to.
struct Deflated {
  Bytes packed;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Deflates what `next` appends to its argument, chunk after chunk, until it returns false: the
// input is never held whole, so members of hundreds of MB cost only their packed bytes.
inline Deflated deflateChunks(const std::function<bool(Bytes&)>& next, int level = 9,
                              int strategy = Z_DEFAULT_STRATEGY) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  Deflated d;
  uLong crc = crc32(0, nullptr, 0);
  Bytes chunk, out(1 << 16);
  bool more = true;
  while (more) {
    chunk.clear();
    more = next(chunk);
    crc = crc32(crc, chunk.data(), static_cast<uInt>(chunk.size()));
    d.size += chunk.size();
    s.next_in = chunk.data();
    s.avail_in = static_cast<uInt>(chunk.size());
    int rc = Z_OK;
    do {
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&s, more ? Z_NO_FLUSH : Z_FINISH);
      d.packed.insert(d.packed.end(), out.data(), out.data() + (out.size() - s.avail_out));
    } while (s.avail_out == 0 || (!more && rc != Z_STREAM_END));
  }
  deflateEnd(&s);
  d.crc = static_cast<std::uint32_t>(crc);
  return d;
}

inline Deflated deflateBytes(std::span<const std::uint8_t> in, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  return deflateChunks(
      [&](Bytes& chunk) {
        chunk.assign(in.begin(), in.end());
        return false;
      },
      level, strategy);
}

// Marks member `index` (in central directory order) of an archive made by writeZip, whose
// stored bytes are a DEFLATE stream, as deflated, with the CRC-32 and size of what it inflates to.
inline void markDeflated(Bytes& zip, std::size_t index, std::uint32_t crc, std::uint64_t size) {
  std::size_t at = u32At(zip, zip.size() - 6);
  for (std::size_t k = 0; k < index; ++k) at += 46 + (zip[at + 28] | (zip[at + 29] << 8));
  const std::size_t local = u32At(zip, at + 42);
  zip[at + 10] = 8;
  put32At(zip, at + 16, crc);
  put32At(zip, at + 24, static_cast<std::uint32_t>(size));
  zip[local + 8] = 8;
  put32At(zip, local + 14, crc);
  put32At(zip, local + 22, static_cast<std::uint32_t>(size));
}

// An archive of the members, each deflated.
inline Bytes deflatedZip(const std::vector<level::ZipMember>& members) {
  std::vector<level::ZipMember> packed;
  std::vector<Deflated> streams;
  for (const level::ZipMember& m : members) {
    streams.push_back(deflateBytes(m.data));
    packed.push_back({m.name, streams.back().packed});
  }
  Bytes zip = level::writeZip(packed, level::dosStamp(2025, 1, 1, 0, 0, 0));
  for (std::size_t k = 0; k < members.size(); ++k) markDeflated(zip, k, streams[k].crc, streams[k].size);
  return zip;
}

}  // namespace nw::testing
