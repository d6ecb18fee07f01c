/*
 * Counts a file as met once its resolved name, or its device and number, repeats.
 */
#include "platform/file_key.h"

namespace zorvane {

bool FileKeys::Insert(const FileKey& key) {
  if (names_.contains(key.name)) return false;
  if (key.linked && !linked_.emplace(key.volume, key.number).second) return false;
  names_.insert(key.name);
  return true;
}

}  // namespace zorvane
