// A file's path cut to fit a width, keeping the end of its name in view.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zorvane {

/// `path` as shown within `width` (in the units of `width_of`, which
/// measures a text): whole when it fits; else with its folder part
/// shortened in the middle ("C:\Users\…\docs\name"); else the name alone
/// shortened in the middle, so that its end stays visible. Surrogate pairs
/// are never split.
std::wstring ShownName(std::wstring_view path, int width,
                       const std::function<int(std::wstring_view)>& width_of);

}  // namespace zorvane
