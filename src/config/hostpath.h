// Board paths on the host: backslashes are directory separators, a drive letter "X:"
// is the directory in KAPSUL_DRIVE_X (or the root), and a component that does not exist
// as written is matched case-insensitively in its directory.
#pragma once

#include <string>

std::string hostpath(const std::string& boardpath);

// A board path that names a file wherever it is looked for: it begins with a slash, a
// backslash, or a drive letter and a colon.
bool is_full_path(const std::string& boardpath);
// A board path that begins with "./" or "../" (or ".\\", "..\\"): a file relative to the
// current directory.
bool is_dot_relative(const std::string& boardpath);

// name after the directory dir, with a separator between them when dir does not end in
// one: a backslash when dir is written the PC way (a backslash or a drive letter in it),
// otherwise a slash. An empty dir leaves name alone.
std::string join_path(const std::string& dir, const std::string& name);
