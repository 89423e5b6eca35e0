#include "io/ownlinks.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links in a row as the kernel itself follows.
constexpr int max_hops = 40;

std::string dir_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The link's own owner may send it anywhere; anyone else only to files of the link's owner.
bool link_may_be_followed(const std::string& link, const struct stat& link_st)
{
    struct stat dir {};
    if (::stat(dir_of(link).c_str(), &dir) != 0) return false;
    if (!dir_writable_by_others(dir)) return true;
    if (link_st.st_uid == ::geteuid()) return true;
    struct stat target {};
    return ::stat(link.c_str(), &target) == 0 && target.st_uid == link_st.st_uid;
}

bool read_link(const std::string& link, std::string& to)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || std::size_t(n) >= sizeof buf) {
        if (n >= 0) errno = ENAMETOOLONG;
        return false;
    }
    to.assign(buf, std::size_t(n));
    return true;
}

}  // namespace

bool dir_writable_by_others(const struct stat& dir)
{
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
    return dir.st_uid != ::geteuid() && dir.st_uid != 0;
}

bool open_regular_own_links(file& f, const std::string& path, int flags, std::string& refused_link, mode_t perm)
{
    refused_link.clear();
    std::string at = path;
    for (int hop = 0; hop <= max_hops; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (f.open_regular(at, flags | O_NOFOLLOW, perm)) return true;
            // A link put there since the look: never followed unchecked.
            if (errno == ELOOP) refused_link = at;
            return false;
        }
        std::string to;
        if (!link_may_be_followed(at, st)) {
            refused_link = at;
            errno = ELOOP;
            return false;
        }
        if (!read_link(at, to)) return false;
        // The link read must be the one judged: one swapped in meanwhile is judged again.
        struct stat again {};
        if (::lstat(at.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_uid != st.st_uid) continue;
        at = to[0] == '/' ? to : dir_of(at) + "/" + to;
    }
    errno = ELOOP;
    return false;
}

std::string refused_link_text(const std::string& link)
{
    return link + " is a symbolic link of another user: not followed.";
}
