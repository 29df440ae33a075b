/*
 * Turns an ordered JSON value into text in one recursive walk: containers are written by write,
 * which passes any other value to scalar, and both append to the same caller's string. The two
 * public functions differ only in the indent they start the walk with.
 */
#include "core/level/json_text.h"

#include "core/json/writer.h"

namespace nw::level {

namespace {

void scalar(const Json& v, std::string& out) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    // Kept apart from the signed case because 18446744073709551615 read as a signed 64-bit integer
    // would come out as -1.
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      out += json::formatNumber(v.get<double>());
      break;
    case Json::value_t::string:
      out += json::quote(v.get_ref<const std::string&>());
      break;
    default:
      out += "null";
      break;  // binary and discarded values do not occur in level files
  }
}

// Depth counts the enclosing containers, and each nesting level costs one recursive call. An
// indent of 0 turns off line breaks and the space after colons.
void write(const Json& v, int indent, int depth, std::string& out) {
  const bool pretty = indent > 0;
  auto newline = [&](int d) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(d * indent), ' ');
  };
  if (v.is_object()) {
    // Returns before the newline calls below, which would otherwise split the two braces across
    // lines.
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      out += json::quote(it.key());
      out += pretty ? ": " : ":";
      write(it.value(), indent, depth + 1, out);
    }
    newline(depth);
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const Json& e : v) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      write(e, indent, depth + 1, out);
    }
    newline(depth);
    out += ']';
  } else {
    scalar(v, out);
  }
}

}  // namespace

std::string compactJson(const Json& v) {
  std::string out;
  write(v, 0, 0, out);
  return out;
}

std::string indentedJson(const Json& v) {
  std::string out;
  write(v, 2, 0, out);
  return out;
}

}  // namespace nw::level
