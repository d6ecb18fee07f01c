// The smallest language file: one section, for tests of commands over files.
#pragma once

#include <string>

namespace zorvane::testing {

/// A document whose one section holds `content`, its line LF-ended.
inline std::string SectionDocument(const std::string& content) {
  return "<r><![CDATA[" + content + "]]></r>\n";
}

}  // namespace zorvane::testing
