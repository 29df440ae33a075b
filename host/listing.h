// Folder listing for the save dialog: sub-folders (marked when they look like a level) and zip
// files, without hidden, system and linked items.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace nw::host {

struct Entry {
  std::string name;
  bool dir = false;
  std::int64_t size = 0;     // bytes, zip files only
  std::int64_t mtimeMs = 0;  // ms since 1970 UTC, zip files only
  bool map = false;          // a folder holding "Info.dat"
};

struct Listing {
  std::string path;
  std::string parent;
  std::vector<Entry> entries;
  bool customLevels = false;
};

// The listing, or the system's message when the folder cannot be read.
std::variant<Listing, std::string> listDir(const std::string& path);

nlohmann::json entryJson(const Entry& e);
nlohmann::json listingJson(const Listing& l);  // without `ok`

}  // namespace nw::host
