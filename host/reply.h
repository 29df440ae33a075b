// The host's replies. Every JSON answer is built here, so each carries `ok`, sorted keys and a
// closing line feed, and a failure always has its `error` text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace nw::host {

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// {"ok": ok, ...fields}; fields is a JSON object (std::map keeps the keys sorted).
Reply jsonReply(bool ok, nlohmann::json fields = nlohmann::json::object());
// {"ok": false, "error": message}
Reply fail(const std::string& message);
Reply pageReply(const std::string& pageText);
Reply emptyReply();                                        // 204
Reply plainError(int status, const std::string& message);  // 404, 405, 500
Reply redirectReply(const std::string& location);          // 301

}  // namespace nw::host
