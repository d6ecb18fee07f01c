// UTF-8, the text of messages, paths and the command layer, to and from the
// UTF-16 of the Windows API. Invalid input becomes U+FFFD, so text still shows.
#pragma once

#include <string>
#include <string_view>

namespace zorvane {

std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);

}  // namespace zorvane
