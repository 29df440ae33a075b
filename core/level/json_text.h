// JSON text of the level files from ordered JSON values: keys in insertion order, numbers in the
// shortest form that reads back as the same double (whole numbers without a decimal point), as
// the page writes them. Compact for difficulty files; two-space indented for Info.dat.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace nw::level {

using Json = nlohmann::ordered_json;

std::string compactJson(const Json& v);

// One key or element per line, ": " after keys, "[]" and "{}" for empty containers, no final
// line feed.
std::string indentedJson(const Json& v);

}  // namespace nw::level
