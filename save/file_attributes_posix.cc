// Extended attributes, ACLs and owners' names for POSIX saves.
#include "save/file_attributes_posix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace zorvane {

std::string OwnerText(uid_t uid, gid_t gid) {
  std::string text;
  std::vector<char> buffer(16384);
  struct passwd user {};
  struct passwd* found_user = nullptr;
  if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found_user) == 0 && found_user)
    text = found_user->pw_name;
  else
    text = std::to_string(uid);
  struct group group {};
  struct group* found_group = nullptr;
  if (::getgrgid_r(gid, &group, buffer.data(), buffer.size(), &found_group) == 0 && found_group)
    text += ":" + std::string(found_group->gr_name);
  else
    text += ":" + std::to_string(gid);
  return text;
}

namespace {

bool IsAclName(std::string_view name) { return name.starts_with("system.posix_acl_"); }

// Attributes that decide or carry what the file holds for its users: the ACL
// and the user namespace. A file that would lose one of them is not
// replaced. The rest (security labels, trusted attributes) are set by the
// system or need privileges; they are carried over where the process may.
bool MustKeep(std::string_view name) { return IsAclName(name) || name.starts_with("user."); }

// Fills `out` through a query that tells the size when given no buffer, as
// flistxattr and fgetxattr do, asking again when the value grew in between.
// Returns 0 or an errno value.
template <typename Query>
int ReadSized(std::vector<char>& out, const Query& query) {
  while (true) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return errno;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t got = query(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

}  // namespace

int CopyAttributes(int from, int to) {
  std::vector<char> list;
  if (const int error = ReadSized(
          list, [&](char* into, std::size_t size) { return ::flistxattr(from, into, size); })) {
    return error == ENOTSUP ? 0 : error;
  }
  bool has_access_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < list.size();) {
    // The list is a run of names, each ended by a NUL.
    const std::string name(list.data() + at, ::strnlen(list.data() + at, list.size() - at));
    at += name.size() + 1;
    if (name.empty()) continue;
    has_access_acl |= name == "system.posix_acl_access";
    int error = ReadSized(value, [&](char* into, std::size_t size) {
      return ::fgetxattr(from, name.c_str(), into, size);
    });
    if (error == 0 && ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
      error = errno;
    if (error != 0 && error != ENODATA && MustKeep(name)) return error;
  }
  if (!has_access_acl && ::fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return errno;
  }
  return 0;
}

}  // namespace zorvane
