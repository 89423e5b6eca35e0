// Symbolic links are followed only when they are the user's own. In a directory others
// may write to, another user could plant a link at a name KAPSUL is about to open and
// make it write wherever that user chooses; so there a link is followed only when it
// belongs to the user running KAPSUL or to the owner of the file it leads to (the rule
// Linux applies to links in sticky directories). A link in a directory only its owner
// (the user or root) may change is followed as usual.
#pragma once

#include <string>
#include <sys/types.h>

#include "io/file.h"

// Whether the directory can be changed by someone other than the user running KAPSUL
// (and root): group or other may write to it, or another user owns it.
bool dir_writable_by_others(const struct stat& dir);

// Opens path as file::open_regular does (a regular file only, never waiting; created
// with perm when flags ask), following each symbolic link at the final name only under
// the rule above; the name itself is opened without following a link, so a link planted
// between the check and the open fails instead of being followed. False with errno set;
// when a link was refused, errno is ELOOP and refused_link names it.
bool open_regular_own_links(file& f, const std::string& path, int flags, std::string& refused_link, mode_t perm = 0666);

// The line (or box text) that says why a link was not followed.
std::string refused_link_text(const std::string& link);
