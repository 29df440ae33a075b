// Raw DEFLATE decompression (RFC 1951: stored, fixed and dynamic Huffman blocks; no zlib or gzip
// wrapper), for deflated members of level zips. Written here because the core also runs as
// WebAssembly, where no zlib is at hand.
//
// Every read is bounds-checked and the output is capped, so damaged or hostile data ends in a
// ZipError and never in a crash, a hang or an unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nw::level {

// Throws ZipError on invalid data, on data that ends early, and when the output would pass maxBytes.
std::vector<std::uint8_t> inflateRaw(std::span<const std::uint8_t> in, std::size_t maxBytes);

}  // namespace nw::level
