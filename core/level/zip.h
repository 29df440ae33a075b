// The zip container of level packages: a writer that stores members uncompressed, and a reader
// that finds the central directory and hands out members by their short, lower-cased name.
//
// Writer: local header + name + data per member, then the central directory and the end record;
// no data descriptors, no ZIP64, names flagged as UTF-8 (bit 11), one DOS time stamp per archive.
// Reader: the end record is searched backwards over the last 70,000 bytes (room for the longest
// comment), the central directory walked from its stated offset; members are read only on request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nw::level {

using Bytes = std::vector<std::uint8_t>;

// A zip that cannot be read, a member that cannot be unpacked. The message is shown as it is.
struct ZipError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ZipMember {
  std::string name;  // UTF-8
  Bytes data;
};

// DOS form of a local time: time = h*2048 + m*32 + s/2, date = (year-1980)*512 + month*32 + day.
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

DosStamp dosStamp(int year, int month, int day, int hours, int minutes, int seconds);
// 1980-01-01 00:00, the earliest DOS date: for archives whose time tells nothing. The core never
// reads the clock, so the same members always give the same bytes; a real time comes from the
// caller.
inline constexpr DosStamp kFixedStamp{0, (0 << 9) | (1 << 5) | 1};

std::uint32_t crc32(std::span<const std::uint8_t> bytes);
// The CRC-32 of bytes that follow those `crc` was computed over (start from crc32({})).
std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Members in list order, each stored, all with the same stamp.
Bytes writeZip(const std::vector<ZipMember>& members, DosStamp stamp = kFixedStamp);

// One member of a read archive. `data` points into the archive's bytes, which must outlive it.
struct ZipEntry {
  std::string name;  // last path element as stored, case kept
  std::uint16_t method = 0;
  std::span<const std::uint8_t> data;
  // What the central directory states: the CRC-32 and the size of the member's bytes. The
  // reader fills both; entries made by hand without them are read unchecked.
  std::optional<std::uint32_t> storedCrc{};
  std::optional<std::uint64_t> inflatedSize{};
};

// The reader's table: lower-cased short name -> entry, in the order names first appeared.
struct ZipTable {
  std::vector<std::pair<std::string, ZipEntry>> entries;
  // Lower-cased short name -> position in `entries`, kept by readZip (archives may hold 65,535 members).
  std::unordered_map<std::string, std::size_t> positions{};
  const ZipEntry* find(std::string_view lowerName) const;
};

// Largest member the reader inflates: guards against deflate bombs (a few MB inflating to GBs).
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;

// Throws ZipError "Not a zip file" when no end record is found, or a range error when a record
// points outside the archive. The table refers into `archive`.
ZipTable readZip(std::span<const std::uint8_t> archive);

// The member's bytes: stored ones as they are, deflated ones inflated; at most maxBytes either way.
// When the entry states its size and CRC-32, the bytes must match both ("NAME is corrupt: ...").
// Throws ZipError "zip method N" for other methods, or the inflater's error.
Bytes readMember(const ZipEntry& entry, std::size_t maxBytes = kMaxInflatedBytes);

// The same bytes and checks, handed to `sink` in pieces (a stored member at once, a deflated
// one a MiB at a time) for callers that write a member out without holding it. When the size
// or CRC-32 turns out wrong, the sink has already seen the bytes and the caller discards them.
void readMemberTo(const ZipEntry& entry, std::size_t maxBytes,
                  const std::function<void(std::span<const std::uint8_t>)>& sink);

}  // namespace nw::level
