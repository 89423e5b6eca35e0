// The one gate for the files KAPSUL writes (and the packet file it reads): symbolic links
// are followed only when they are the user's own. In a directory others may write to,
// another user could plant a link at a name KAPSUL is about to open, or at a directory on
// the way to it, and make it write wherever that user chooses; so there a link is followed
// only when it belongs to the user running KAPSUL or to the owner of what it leads to (the
// rule Linux applies to links in sticky directories). A link in a directory only its owner
// (the user or root) may change is followed as usual.
//
// The path is walked a directory at a time with openat, each link judged in the directory
// it lies in, so a directory swapped for a link after the look is never gone through
// unjudged, and the last name is opened without following a link (one planted after the
// look fails with ELOOP). Nothing is ever created through a link.
#pragma once

#include <string>
#include <sys/types.h>

#include "io/file.h"

// Whether the directory can be changed by someone other than the user running KAPSUL
// (and root): group or other may write to it, or another user owns it.
bool dir_writable_by_others(const struct stat& dir);

// Opens path as file::open_regular does (a regular file only, never waiting; created with
// perm when flags ask), every link on the way judged by the rule above. A name reached
// through a link is never created: O_CREAT applies only where the name itself is missing.
// False with errno set; when a link was refused, errno is ELOOP and refused_link names it
// (as the path was written up to it).
bool open_regular_own_links(file& f, const std::string& path, int flags, std::string& refused_link, mode_t perm = 0666);

// A directory opened through the gate, for a file made in it under a name of its own and
// then renamed: every name below is taken in this directory, never through a link.
class own_dir {
public:
    own_dir() = default;
    ~own_dir();
    own_dir(const own_dir&) = delete;
    own_dir& operator=(const own_dir&) = delete;

    // Opens the directory at path by the rule above; false with errno set (and
    // refused_link, as for open_regular_own_links).
    bool open(const std::string& path, std::string& refused_link);
    const std::string& path() const { return path_; }

    // Creates a new file, mode perm, named prefix and six random letters, never over
    // anything already there; name is set to the name made.
    bool create_new(file& f, const std::string& prefix, mode_t perm, std::string& name);
    // Gives from the name to, never replacing anything at to (EEXIST).
    bool rename_new(const std::string& from, const std::string& to);
    bool unlink(const std::string& name);
    // Makes the names made here durable.
    bool sync();

private:
    int fd_ = -1;
    std::string path_;
};

// The line (or box text) that says why a link was not followed.
std::string refused_link_text(const std::string& link);
