/*
 * Finds one folder in the text of user-dirs.dirs by scanning it line by line; a line that does not
 * parse is passed over and leaves an earlier match standing.
 */
#include "host/platform/linux/user_dirs.h"

namespace nw::host::platform {

std::string userDirFrom(std::string_view text, std::string_view key, const std::string& home) {
  std::string found;
  std::size_t pos = 0;
  // Each pass moves pos past its newline; the last line sets it to text.size() + 1, which ends the
  // loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"") continue;
    std::string_view rest = line.substr(key.size() + 2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    std::string path;
    // $HOME counts only as a whole first component: with home /home/u, "$HOME/Music" gives
    // /home/u/Music, while "$HOMEWORK" and relative values are skipped.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
      path = home + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      path = value;
    else
      continue;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string homeTrimmed = home;
    while (homeTrimmed.size() > 1 && homeTrimmed.back() == '/') homeTrimmed.pop_back();
    found = path == homeTrimmed ? "" : path;  // the last assignment counts, as in the shell
  }
  return found;
}

}  // namespace nw::host::platform
