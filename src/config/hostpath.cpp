/*
 * Translates board paths, with drive letters, either separator and any letter case, into host
 * paths. hostpath settles the root, splits the rest into parts and resolves them from left to
 * right, so each part is looked up in the directory already found for those before it. A part
 * without a match keeps its spelling, so a file that does not exist yet can still be named. The
 * remaining public functions judge or join paths by their text alone, without looking at the disk.
 */
#include "config/hostpath.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(const std::string& s)
{
    // isalpha is undefined for negative values, hence the cast.
    return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool exists_as_written(const std::string& path)
{
    struct stat st;
    // lstat, not stat: a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both names must end together: "DATA" against "data2" matches four characters and fails here.
    return i == a.size() && b[i] == '\0';
}

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The entry of dir whose name equals name but for case; of several, the one that sorts
// first, so the choice does not depend on the directory's order. Empty when none.
std::string case_match(const std::string& dir, const std::string& name)
{
    std::unique_ptr<DIR, dir_closer> d(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d.get())) {
        if (!same_ignoring_case(name, e->d_name)) continue;
        if (best.empty() || std::string(e->d_name) < best) best = e->d_name;
    }
    return best;
}

std::vector<std::string> components(const std::string& s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (is_separator(c)) {
            // Empty pieces are dropped, so doubled and trailing separators vanish.
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The host directory a drive letter stands for, without a trailing separator ("" for
// the root).
std::string drive_root(char letter)
{
    std::string var = "KAPSUL_DRIVE_";
    var.push_back(char(std::toupper(static_cast<unsigned char>(letter))));
    const char* dir = std::getenv(var.c_str());
    std::string root = dir ? dir : "";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The root becomes empty because hostpath adds a slash before each part; "/" would give
    // "//net". A drive whose variable is unset ends up at the root too.
    if (root == "/") root.clear();
    return root;
}

}  // namespace

std::string hostpath(const std::string& boardpath)
{
    std::string rest = boardpath;
    std::string out;  // the host path built so far, without a trailing separator
    bool absolute = false;
    // With KAPSUL_DRIVE_C set to /srv/bbs, "C:\NET\A.NET" starts from /srv/bbs and gives
    // /srv/bbs/net/a.net if only the lower-case names exist. "C:NET" is also taken from the
    // drive's root.
    if (has_drive(rest)) {
        out = drive_root(rest[0]);
        absolute = true;
        rest.erase(0, 2);
    } else if (!rest.empty() && is_separator(rest[0])) {
        absolute = true;
    }

    auto parts = components(rest);
    // Nothing but a drive or separators: the root itself. An empty path stays empty.
    if (parts.empty()) return absolute ? (out.empty() ? "/" : out) : boardpath;

    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string dir = out;
        // The first part of a relative path gets no slash, or "data" would become "/data".
        if (i > 0 || absolute) dir.push_back('/');
        std::string candidate = dir + part;
        // The exact spelling wins over a match in another case, and saves reading the directory.
        if (part != "." && part != ".." && !exists_as_written(candidate)) {
            std::string match = case_match(dir.empty() ? "." : dir, part);
            if (!match.empty()) candidate = dir + match;
        }
        out = candidate;
    }
    return out;
}

bool is_full_path(const std::string& boardpath)
{
    return has_drive(boardpath) || (!boardpath.empty() && is_separator(boardpath[0]));
}

bool is_dot_relative(const std::string& boardpath)
{
    // ".." is tried first, since it also begins with ".". In "..\x" the separator is at index 2;
    // ".net" has an n at index 1 and is not dot-relative.
    std::size_t dots = boardpath.compare(0, 2, "..") == 0 ? 2 : boardpath.compare(0, 1, ".") == 0 ? 1 : 0;
    return dots > 0 && boardpath.size() > dots && is_separator(boardpath[dots]);
}

std::string join_path(const std::string& dir, const std::string& name)
{
    // An empty dir gives the bare name, as a separator in front would make it a path from the
    // root.
    if (dir.empty() || is_separator(dir.back())) return dir + name;
    // The separator follows the style of dir: a backslash if it has one or a drive letter, else a
    // slash.
    bool pc = dir.find('\\') != std::string::npos || has_drive(dir);
    return dir + (pc ? '\\' : '/') + name;
}
