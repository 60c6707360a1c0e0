#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

// What a replaced file must keep of the original: owner, group, mode, ACLs and extended attributes.
namespace profile {

// Gives the file open at to the owner, group and mode of original (open at from, with status
// as fstat gave it), then every extended attribute of original: ACLs (system.posix_acl_access,
// which also restores the ACL mask that the mode change set from the group bits), user.*,
// trusted.* where visible, and security.* (security.capability last, since a change of owner
// clears it). A security.* attribute the caller may not set is accepted when the new file carries
// the same value already. nullopt on success, else why the file cannot keep them; path names the
// original in that text.
std::optional<std::string> KeepOwnerModeAndAttributes(int from, const struct stat& status, int to,
                                                      const std::string& path);

} // namespace profile
