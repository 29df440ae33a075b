// UTF-8 and UTF-16 at the Win32 boundary.
#pragma once

#include <optional>
#include <string>

namespace nw::host::platform {

// A UTF-16 copy of the text, or nothing when it holds a NUL character.
std::optional<std::wstring> u16(const std::string& text);
std::string u8(const wchar_t* text);

}  // namespace nw::host::platform
