// Who may share the store, in words, POSIX backend: the rule of
// new_file_mode.h applied to the store's directory, and what the store file
// itself allows.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/path_parts.h"
#include "platform/platform.h"
#include "platform/posix/new_file_mode.h"
#include "platform/system_error.h"

namespace velmora::platform {

namespace {

std::string group_name(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return "number " + std::to_string(gid);
}

std::string user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "number " + std::to_string(uid);
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

constexpr char how_to_share[] =
    "to share it, give the directory a group of the users whose hosts trust one another and "
    "its set-group-id bit (chgrp GROUP DIR; chmod 2770 DIR), and let the module make the store "
    "anew";

std::string shared(const std::string& directory, const struct stat& dir, const std::string& store) {
  const std::string group = group_name(dir.st_gid);
  std::string text = "shared with the group " + group + ": " + directory +
                     " has its set-group-id bit, so the store and its lock file are made "
                     "readable and writable by that group; hosts of users outside it cannot "
                     "open the store and keep stores of their own";
  struct stat file {};
  if (::stat(store.c_str(), &file) == 0) {
    if (file.st_gid != dir.st_gid ||
        (file.st_mode & posix::group_shared_mode) != posix::group_shared_mode)
      text += "; but " + store + " itself (group " + group_name(file.st_gid) + ", mode " +
              octal(file.st_mode) + ") was made before: other members cannot use it until it is " +
              "the group's (chgrp " + group + ", chmod 0660)";
  }
  if ((dir.st_mode & S_IWGRP) == 0)
    text += "; the group may not write " + directory +
            ", so other members' saves rewrite the store in place instead of replacing it";
  return text;
}

std::string owner_only(const std::string& directory, const std::string& store) {
  struct stat file {};
  if (::stat(store.c_str(), &file) != 0)
    return "its owner's alone: " + directory +
           " has no set-group-id bit, so the store is made readable and writable by its owner "
           "only, and another user's host keeps a store of its own; " +
           how_to_share;
  std::string text = "its owner's (" + user_name(file.st_uid) + ", mode " + octal(file.st_mode) +
                     "): " + directory + " has no set-group-id bit";
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return text + ", so another user's host cannot open the store and keeps one of its own; " +
           how_to_share;
  return text + ", but the store's mode lets other users write it by hand; its lock file is its " +
         "owner's alone, so their hosts work without the named mutex; " + how_to_share;
}

}  // namespace

std::string describe_sharing(const std::string& store_path) {
  const std::string directory = directory_of(store_path);
  struct stat dir {};
  if (::stat(directory.c_str(), &dir) != 0)
    return "unknown: " + directory + " cannot be looked at: " + last_error_text();
  return posix::shares_with_group(dir) ? shared(directory, dir, store_path)
                                       : owner_only(directory, store_path);
}

}  // namespace velmora::platform
