// The two commands the tool offers and the converter behind each.
#pragma once

#include "codec/converter.h"

namespace zorvane {

enum class Command { kEncode, kDecode };

/// The converter whose output is the form `command` produces.
inline const Converter& ConverterFor(Command command) {
  return command == Command::kEncode ? kEncodeNumericRefs : kDecodeNumericRefs;
}

}  // namespace zorvane
