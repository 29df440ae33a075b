// The XDG user folders of ~/.config/user-dirs.dirs.
#pragma once

#include <string>
#include <string_view>

namespace nw::host::platform {

// The folder of `key` (e.g. "XDG_DOCUMENTS_DIR") in the text of user-dirs.dirs: a value
// "$HOME/sub" or an absolute path, in double quotes. "" when the key is missing, malformed, or
// names the home folder itself (which the format uses to switch a folder off).
std::string userDirFrom(std::string_view fileText, std::string_view key, const std::string& home);

}  // namespace nw::host::platform
