// Windows command lines: how one argument is written so that the standard parsing
// (CommandLineToArgvW and the C runtime) gives it back unchanged.
#pragma once

#include <string>
#include <vector>

namespace nw::host::platform {

std::string quoteWindowsArgument(const std::string& arg);
std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace nw::host::platform
