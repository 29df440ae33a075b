// Text helpers shared by the core and the host: UTF-8 decoding as the web platform does it, and
// ASCII lower case. Header-only, because the host uses them without linking the core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nw {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One step of decoding: the code point that starts at text[i] and how many bytes it takes. An
// invalid sequence (a stray continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a sequence cut short) is one U+FFFD over its longest valid start, at least one byte;
// the byte that broke it starts the next step.
struct Utf8Step {
  char32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = true;
};

constexpr Utf8Step decodeUtf8At(std::string_view text, std::size_t i) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byteAt(i);
  if (lead < 0x80) return {lead, 1, true};
  int need = 0;
  char32_t codePoint = 0;
  // The second byte's range shuts out overlong forms, surrogates and code points above U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t j = i + 1;
  for (int got = 0; got < need; ++got, ++j) {
    const unsigned char lo = got == 0 ? lower : 0x80, hi = got == 0 ? upper : 0xBF;
    if (j >= text.size() || byteAt(j) < lo || byteAt(j) > hi) return {kReplacementCharacter, j - i, false};
    codePoint = (codePoint << 6) | (byteAt(j) & 0x3F);
  }
  return {codePoint, j - i, true};
}

// Bytes as text, as a UTF-8 decoder of the web platform gives them: a leading byte-order mark
// dropped and every invalid sequence replaced by U+FFFD.
inline std::string decodeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size()) {
    const Utf8Step step = decodeUtf8At(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out.append(kReplacementUtf8);
    }
    i += step.length;
  }
  return out;
}

// A to Z lowered; every other byte, UTF-8 included, stays.
inline std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace nw
