// UTF-8 text of the command layer to and from the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace zorvane {

std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);

}  // namespace zorvane
