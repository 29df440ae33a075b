#include "host/config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/platform/files.h"
#include "native/whole_file.h"

namespace nw::host {

std::string loadConfig(const std::string& dataDir) {
  std::ifstream in(platform::pathFromUtf8(dataDir) / "config.json", std::ios::binary);
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) return "";
  const auto it = j.find("lastDir");
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::string configText(const std::string& lastDir) {
  return "{\n  \"lastDir\": " + nlohmann::json(lastDir).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n}";
}

void saveConfig(const std::string& dataDir, const std::string& lastDir) {
  platform::makeFolders(dataDir);
  try {
    native::writeFileWhole(platform::pathFromUtf8(dataDir) / "config.json", configText(lastDir));
  } catch (const native::WriteError&) {
    // Remembering the folder is a convenience; the save itself has succeeded.
  }
}

}  // namespace nw::host
