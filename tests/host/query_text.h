// Query strings as the page sends them, for the host tests on every system.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nw::testing {

// Percent-encodes everything but unreserved characters, as the page's URLSearchParams would.
inline std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    for (const std::string* part : {&k, &v}) {
      for (unsigned char c : *part) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += hex[c >> 4];
          out += hex[c & 15];
        }
      }
      if (part == &k) out += '=';
    }
  }
  return out;
}

}  // namespace nw::testing
