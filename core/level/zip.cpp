/*
 * Writes and reads zip archives held in memory. The writer builds the local records and the
 * central directory side by side and joins them at the end, where the offsets are known. The
 * reader works the other way round: end record, central directory, then each local header, giving
 * a table of views into the archive. Unpacking is a separate step per entry, either into one
 * buffer or through a sink, and both check size and CRC-32 after the bytes are produced.
 */
#include "core/level/zip.h"

#include <algorithm>
#include <array>

#include "core/level/inflate.h"
#include "core/text/text.h"

namespace nw::level {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEndSearch = 70000;

// Each entry is the CRC state after shifting one byte value through eight steps of the
// bit-reversed CRC-32 polynomial, so the update can take a byte at a time. For k = 128 seven plain
// shifts leave 1, and the eighth gives the polynomial itself.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t k = 0; k < 256; ++k) {
    std::uint32_t c = k;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[k] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> crc32Table = makeCrcTable();

// Low byte first, dropping whatever lies above 16 bits; through put32, 0x04034B50 comes out as 50
// 4B 03 04.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Bounds-checked little-endian reads: a record pointing outside the archive is a range error.
// Offsets are 64-bit so that sums of 32-bit fields cannot wrap on 32-bit targets.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> b) : b_(b) {}
  std::uint32_t u16(std::uint64_t at) const {
    check(at, 2);
    return static_cast<std::uint32_t>(b_[at] | (b_[at + 1] << 8));
  }
  std::uint32_t u32(std::uint64_t at) const {
    check(at, 4);
    return u16(at) | (u16(at + 2) << 16);
  }
  std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t n) const {
    check(at, n);
    return b_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
  }
  std::uint64_t size() const { return b_.size(); }

 private:
  // Compares by subtraction because at + n could wrap; the first test keeps the subtraction from
  // going below zero. In 100 bytes, four bytes at offset 98 fail, since 2 < 4.
  void check(std::uint64_t at, std::uint64_t n) const {
    if (at > b_.size() || b_.size() - at < n)
      throw ZipError("Damaged zip: a record points outside the archive (offset " + std::to_string(at) + ", " +
                     std::to_string(b_.size()) + " bytes)");
  }
  std::span<const std::uint8_t> b_;
};

// A name ending in a slash, as folders have, gives an empty string, which readZip passes over.
std::string shortName(std::string_view name) {
  const auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

// The year must lie in 1980 to 2107 to fit its seven bits, and odd seconds round down. 2024-03-05
// 14:30:11 gives time 28672 + 960 + 5 = 29637 and date 22528 + 96 + 5 = 22629.
DosStamp dosStamp(int year, int month, int day, int hours, int minutes, int seconds) {
  DosStamp s;
  s.time = static_cast<std::uint16_t>(hours * 2048 + minutes * 32 + seconds / 2);
  s.date = static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day);
  return s;
}

std::uint32_t crc32Update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Undoes the final inversion of the call before, so that chained calls give the same result as
  // one call over all the bytes; a start of 0 becomes the all-ones state CRC-32 begins with.
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = crc32Table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32Update(0, bytes); }

Bytes writeZip(const std::vector<ZipMember>& members, DosStamp stamp) {
  std::size_t total = kEndSize;
  // The name counts twice, once in each header. A member "a.txt" of 10 bytes makes 22 + 30 + 46 +
  // 10 + 10 = 118 bytes, so `out` never has to reallocate.
  for (const ZipMember& m : members) total += kLocalSize + kCentralSize + 2 * m.name.size() + m.data.size();
  Bytes out;
  out.reserve(total);
  Bytes central;
  std::uint32_t offset = 0;  // sizes and offsets are kept modulo 2^32: there are no ZIP64 records
  for (const ZipMember& m : members) {
    const std::uint32_t crc = crc32(m.data);
    const auto size = static_cast<std::uint32_t>(m.data.size());
    const auto nameLen = static_cast<std::uint32_t>(m.name.size());

    put32(out, kLocalSig);
    put16(out, kVersion);
    put16(out, kUtf8Flag);
    put16(out, 0);  // stored
    put16(out, stamp.time);
    put16(out, stamp.date);
    put32(out, crc);
    // Compressed and uncompressed size, equal because the member is stored.
    put32(out, size);
    put32(out, size);
    put16(out, nameLen);
    put16(out, 0);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), m.data.begin(), m.data.end());

    put32(central, kCentralSig);
    put16(central, kVersion);  // made by: high byte 0, MS-DOS attributes
    put16(central, kVersion);
    put16(central, kUtf8Flag);
    put16(central, 0);
    put16(central, stamp.time);
    put16(central, stamp.date);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, nameLen);
    put16(central, 0);  // extra field
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    // Where this member's local header starts, so it must be written before `offset` moves on
    // below.
    put32(central, offset);
    central.insert(central.end(), m.name.begin(), m.name.end());

    // After the last member this is the length of all local records, and so the start of the
    // central directory that the end record states.
    offset += static_cast<std::uint32_t>(kLocalSize + m.name.size() + m.data.size());
  }
  const auto count = static_cast<std::uint32_t>(members.size() & 0xFFFF);
  out.insert(out.end(), central.begin(), central.end());
  put32(out, kEndSig);
  // Two disk numbers, then the entry count for this disk and for the whole archive, which are the
  // same in a single-part zip.
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, offset);
  put16(out, 0);
  return out;
}

const ZipEntry* ZipTable::find(std::string_view lowerName) const {
  // Equal sizes mean the index covers the table. The name must already be lower-cased, as the
  // lookup compares exactly.
  if (positions.size() == entries.size()) {
    const auto it = positions.find(std::string(lowerName));
    return it == positions.end() ? nullptr : &entries[it->second].second;
  }
  for (const auto& [key, entry] : entries)  // a table filled by hand
    if (key == lowerName) return &entry;
  return nullptr;
}

ZipTable readZip(std::span<const std::uint8_t> archive) {
  const ByteReader r(archive);
  if (archive.size() < kEndSize) throw ZipError("Not a zip file");
  const std::size_t lowest = archive.size() > kEndSearch ? archive.size() - kEndSearch : 0;
  // The last offset at which a whole end record fits, so its fields can be read wherever the
  // signature is found. Going backwards, the match nearest the end counts.
  std::size_t end = archive.size() - kEndSize;
  while (r.u32(end) != kEndSig) {
    // Tested before the step down, since `end` is unsigned and would wrap below 0.
    if (end == lowest) throw ZipError("Not a zip file");
    --end;
  }

  const std::uint32_t count = r.u16(end + 10);
  std::uint64_t at = r.u32(end + 16);
  ZipTable table;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Anything but a central record ends the walk early, and the entries found so far are kept.
    if (r.u32(at) != kCentralSig) break;
    const auto method = static_cast<std::uint16_t>(r.u16(at + 10));
    const std::uint32_t crc = r.u32(at + 16);
    const std::uint64_t compressed = r.u32(at + 20);
    const std::uint64_t inflated = r.u32(at + 24);
    const std::uint64_t nameLen = r.u16(at + 28);
    const std::uint64_t extraLen = r.u16(at + 30);
    const std::uint64_t commentLen = r.u16(at + 32);
    // The data's start is worked out from the local header's own name and extra lengths, because
    // its extra field may differ in length from the central one.
    const std::uint64_t local = r.u32(at + 42);
    const auto nameBytes = r.bytes(at + kCentralSize, nameLen);
    const std::string name(nameBytes.begin(), nameBytes.end());

    // The data runs for the stated size, or to the end of the archive when that comes first.
    const std::uint64_t dataStart =
        std::min<std::uint64_t>(r.size(), local + kLocalSize + r.u16(local + 26) + r.u16(local + 28));
    // dataStart is capped at the archive's size, so this cannot wrap. With 1000 bytes, a start of
    // 900 and a stated 300, the entry gets 100.
    const std::uint64_t dataLen = std::min(compressed, r.size() - dataStart);

    std::string shortN = shortName(name);
    if (!shortN.empty()) {
      ZipEntry entry{shortN, method, r.bytes(dataStart, dataLen), crc, inflated};
      std::string key = lowerAscii(shortN);
      // The position offered is the index the entry will get if the name is new. "A/Info.dat" and
      // "B/info.dat" share the key "info.dat", so the second takes over the first one's place.
      const auto [pos, fresh] = table.positions.try_emplace(key, table.entries.size());
      if (fresh)
        table.entries.emplace_back(std::move(key), std::move(entry));
      else
        table.entries[pos->second].second = std::move(entry);  // a later record wins, at the first place
    }
    // Also reached for skipped folder records; the variable-length parts must be added to arrive
    // at the next record.
    at += kCentralSize + nameLen + extraLen + commentLen;
  }
  return table;
}

Bytes readMember(const ZipEntry& entry, std::size_t maxBytes) {
  if (entry.method != 0 && entry.method != 8) throw ZipError("zip method " + std::to_string(entry.method));
  const auto tooLarge = [&] {
    return ZipError(entry.name + ": Zip member too large: it inflates to more than " + std::to_string(maxBytes >> 20) +
                    " MB");
  };
  // An entry without a stated size passes this check as 0; its real size is then held to maxBytes
  // below.
  const std::uint64_t stated = entry.inflatedSize.value_or(0);
  if (stated > maxBytes) throw tooLarge();  // refused before any work

  Bytes out;
  if (entry.method == 0) {
    if (entry.data.size() > maxBytes) throw tooLarge();
    out.assign(entry.data.begin(), entry.data.end());
  } else {
    // With a stated size the output is made that large once and may not grow past it.
    const std::size_t limit = entry.inflatedSize ? static_cast<std::size_t>(stated) : maxBytes;
    try {
      out = inflateRaw(entry.data, limit, entry.inflatedSize ? limit : 0);
    } catch (const InflateTooLarge&) {
      // Which limit was hit decides the message: maxBytes when no size is stated, otherwise the
      // stated size, which means damage. A throw from this handler does not enter the one below,
      // so the name is not put in front twice.
      if (!entry.inflatedSize) throw tooLarge();
      throw ZipError(entry.name + " is corrupt: it inflates to more than the " + std::to_string(stated) +
                     " bytes the zip states");
    } catch (const ZipError& e) {
      throw ZipError(entry.name + ": " + e.what());
    }
  }
  // Catches output that ends short, and stored data of the wrong length in either direction.
  if (entry.inflatedSize && out.size() != stated)
    throw ZipError(entry.name + " is corrupt: it holds " + std::to_string(out.size()) + " bytes where the zip states " +
                   std::to_string(stated));
  if (entry.storedCrc && crc32(out) != *entry.storedCrc)
    throw ZipError(entry.name + " is corrupt: its CRC-32 does not match the zip's");
  return out;
}

void readMemberTo(const ZipEntry& entry, std::size_t maxBytes,
                  const std::function<void(std::span<const std::uint8_t>)>& sink) {
  if (entry.method != 0 && entry.method != 8) throw ZipError("zip method " + std::to_string(entry.method));
  const std::uint64_t stated = entry.inflatedSize.value_or(0);
  // Refused before the sink has been called at all.
  if (stated > maxBytes || (entry.method == 0 && entry.data.size() > maxBytes))
    throw ZipError(entry.name + ": Zip member too large: it inflates to more than " + std::to_string(maxBytes >> 20) +
                   " MB");
  std::uint32_t crc = 0;
  std::uint64_t made = 0;
  // Keeps the running CRC-32 and byte count as the pieces pass through, since nothing is left to
  // measure afterwards.
  const auto take = [&](std::span<const std::uint8_t> piece) {
    crc = crc32Update(crc, piece);
    made += piece.size();
    sink(piece);
  };
  if (entry.method == 0) {
    // One call even for an empty member, whose sink then gets an empty span.
    take(entry.data);
  } else {
    // With a stated size the output may not grow past it.
    const std::size_t limit = entry.inflatedSize ? static_cast<std::size_t>(stated) : maxBytes;
    try {
      inflateRawTo(entry.data, limit, take);
    } catch (const InflateTooLarge&) {
      if (!entry.inflatedSize)
        throw ZipError(entry.name + ": Zip member too large: it inflates to more than " +
                       std::to_string(maxBytes >> 20) + " MB");
      throw ZipError(entry.name + " is corrupt: it inflates to more than the " + std::to_string(stated) +
                     " bytes the zip states");
    } catch (const ZipError& e) {
      throw ZipError(entry.name + ": " + e.what());
    }
  }
  // Can only be judged once the last piece is out; size goes first, so a short member is reported
  // by its length rather than its CRC-32.
  if (entry.inflatedSize && made != stated)
    throw ZipError(entry.name + " is corrupt: it holds " + std::to_string(made) + " bytes where the zip states " +
                   std::to_string(stated));
  if (entry.storedCrc && crc != *entry.storedCrc)
    throw ZipError(entry.name + " is corrupt: its CRC-32 does not match the zip's");
}

}  // namespace nw::level
