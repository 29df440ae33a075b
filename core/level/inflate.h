// Raw DEFLATE decompression (RFC 1951: stored, fixed and dynamic Huffman blocks; no zlib or gzip
// wrapper), for deflated members of level zips. Written here because the core also runs as
// WebAssembly, where no zlib is at hand.
//
// Every read is bounds-checked and the output is capped, so damaged or hostile data ends in a
// ZipError and never in a crash, a hang or an unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/level/zip.h"

namespace nw::level {

// Output that would pass the inflater's bound.
struct InflateTooLarge : ZipError {
  using ZipError::ZipError;
};

// Throws ZipError on invalid data and on data that ends early, InflateTooLarge when the output
// would pass maxBytes. `expectedBytes` is reserved up front (the size the archive states), so
// that a large member is not copied as it grows.
std::vector<std::uint8_t> inflateRaw(std::span<const std::uint8_t> in, std::size_t maxBytes,
                                     std::size_t expectedBytes = 0);

// The same, handing the output to `sink` in pieces of about a MiB as it is made, so that a
// member of any size costs a MiB of memory. Returns the number of bytes made.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;
std::uint64_t inflateRawTo(std::span<const std::uint8_t> in, std::size_t maxBytes, const ByteSink& sink);

}  // namespace nw::level
