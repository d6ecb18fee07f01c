// What a POSIX file carries besides its contents, for the new file that
// replaces it: extended attributes, the ACL among them, and the owner's name.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorvane {

/// "user:group" by name where the system knows the names, else by number.
std::string OwnerText(uid_t uid, gid_t gid);

/// Gives the open file `to` the extended attributes of `from`, the POSIX ACL
/// among them, and drops an access ACL that `to` inherited from its folder
/// but `from` does not have. Returns 0 or the errno value of an attribute
/// that must be kept (the ACL, the user namespace) and could not be.
int CopyAttributes(int from, int to);

}  // namespace zorvane
