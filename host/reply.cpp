/*
 * Builds each kind of answer as a plain value and sends nothing; a status not set here stays 200,
 * so a failure told in JSON still goes out as 200.
 */
#include "host/reply.h"

namespace nw::host {

Reply jsonReply(bool ok, nlohmann::json fields) {
  // An array or a string cannot be indexed by key and would throw below.
  if (!fields.is_object()) fields = nlohmann::json::object();
  // Set last, so it overrides an `ok` among the fields.
  fields["ok"] = ok;
  Reply r;
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  // File names need not be valid UTF-8; such bytes become U+FFFD rather than failing the reply.
  r.body = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return r;
}

Reply fail(const std::string& message) { return jsonReply(false, {{"error", message}}); }

Reply pageReply(const std::string& pageText) {
  Reply r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  r.body = pageText;
  return r;
}

Reply emptyReply() {
  Reply r;
  // A 204 has no body by definition, so no content type either.
  r.status = 204;
  return r;
}

Reply plainError(int status, const std::string& message) {
  Reply r;
  r.status = status;
  // Keeps browsers from guessing that the message is HTML.
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = message + "\n";
  return r;
}

Reply redirectReply(const std::string& location) {
  Reply r;
  r.status = 301;
  r.headers = {{"Location", location}};
  return r;
}

}  // namespace nw::host
