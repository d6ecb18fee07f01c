// The two commands the tool offers and the converter behind each.
#pragma once

#include "cli/git_stored_form.h"
#include "codec/converter.h"

namespace zorvane {

/// kStore: the form git stores (git-encode), encoded but never twice.
enum class Command { kEncode, kDecode, kStore };

/// The converter whose output is the form `command` produces.
inline const Converter& ConverterFor(Command command) {
  switch (command) {
    case Command::kEncode:
      return kEncodeNumericRefs;
    case Command::kDecode:
      return kDecodeNumericRefs;
    case Command::kStore:
      break;
  }
  return kStoredForm;
}

}  // namespace zorvane
