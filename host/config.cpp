/*
 * Reads and writes config.json by way of the Config struct. Loading accepts whatever part of the
 * file is usable and falls back to an empty Config. Saving builds the complete text anew from the
 * struct, so a key in the file other than "lastDir" and "page" is lost at the next save.
 */
#include "host/config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "native/files/files.h"
#include "native/files/whole_file.h"

namespace nw::host {

bool pageSettingKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxPageSettingKey) return false;
  for (char c : key) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Config loadConfig(const std::string& dataDir) {
  Config out;
  std::ifstream in(files::pathFromUtf8(dataDir) / "config.json", std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken JSON yields a discarded value, which fails the object test
  // below.
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) return out;
  if (const auto it = j.find("lastDir"); it != j.end() && it->is_string()) out.lastDir = it->get<std::string>();
  if (const auto it = j.find("page"); it != j.end() && it->is_object()) {
    // A file edited by hand keeps only what the page could have written itself.
    for (const auto& [key, value] : it->items()) {
      // Only accepted entries count towards the limit. The JSON object iterates in key order, so a
      // crowded file keeps its first 64 valid keys in that order.
      if (out.page.size() >= kMaxPageSettings) break;
      if (pageSettingKey(key) && value.is_string() &&
          value.get_ref<const std::string&>().size() <= kMaxPageSettingValue)
        out.page[key] = value.get<std::string>();
    }
  }
  return out;
}

std::string configText(const Config& config) {
  const auto text = [](const std::string& s) {
    // Invalid UTF-8 is replaced, because the default handler would throw a JSON error that
    // saveConfig, catching only WriteError, would let through.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{\n  \"lastDir\": " + text(config.lastDir);
  if (!config.page.empty()) {
    out += ",\n  \"page\": {";
    bool first = true;
    for (const auto& [key, value] : config.page) {
      out += std::string(first ? "\n" : ",\n") + "    " + text(key) + ": " + text(value);
      first = false;
    }
    out += "\n  }";
  }
  return out + "\n}";
}

void saveConfig(const std::string& dataDir, const Config& config) {
  files::makeFolders(dataDir);
  try {
    files::writeFileWhole(files::pathFromUtf8(dataDir) / "config.json", configText(config));
  } catch (const files::WriteError&) {
    // Remembering is a convenience; what the user did has succeeded.
  }
}

}  // namespace nw::host
