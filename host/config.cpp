#include "host/config.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace nw::host {

namespace fs = std::filesystem;

std::string loadConfig(const std::string& dataDir) {
  std::ifstream in(fs::path(dataDir) / "config.json", std::ios::binary);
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
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  static std::atomic<unsigned> counter{0};
  const fs::path final = fs::path(dataDir) / "config.json";
  const fs::path temp =
      fs::path(dataDir) / ("config.json." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << configText(lastDir);
    if (!out.flush()) {
      out.close();
      fs::remove(temp, ec);
      return;
    }
  }
  fs::rename(temp, final, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace nw::host
