/*
 * Builds timestamped log text and appends it to a file. appendLog passes the caller's text through
 * oneLine and then adds the one real line feed itself, while terminateReport only returns its line
 * and leaves the writing to the terminate handler.
 */
#include "host/log.h"

#include <ctime>
#include <exception>

#include "host/platform/platform.h"
#include "native/files/files.h"

namespace nw::host {

std::string logTimestamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::localTime(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string oneLine(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a plain char may be negative: a UTF-8 byte such as 0xC3 would then pass
    // for a control character below 0x20 and index hex out of range.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string terminateReport() {
  std::string text = logTimestamp() + " fatal: ";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      text += "uncaught exception of unknown type";
    }
  } else {
    text += "terminate called";
  }
  return text + "\n";
}

void appendLog(const std::string& folder, const std::string& file, std::string_view text) {
  files::makeFolders(folder);
  std::string line = logTimestamp();
  line += ' ';
  line += oneLine(text);
  line += '\n';
  files::appendToFile(files::utf8Path(files::pathFromUtf8(folder) / files::pathFromUtf8(file)), line);
}

}  // namespace nw::host
