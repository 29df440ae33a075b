// UTF-8 and UTF-16 at the Win32 boundary.
#pragma once

#include <optional>
#include <string>

namespace nw::files {

// A UTF-16 copy of the text, or nothing when it holds a NUL character.
std::optional<std::wstring> u16(const std::string& text);
std::string u8(const wchar_t* text);

// The path in UTF-16 for the wide Win32 calls; one of 248 characters or more in the "\\?\"
// form that lifts the 260-character limit. Nothing when the text holds a NUL character.
std::optional<std::wstring> widePath(const std::string& path);

}  // namespace nw::files
