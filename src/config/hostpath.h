// Board paths on the host: backslashes are directory separators, a drive letter "X:"
// is the directory in KAPSUL_DRIVE_X (or the root), and a component that does not exist
// as written is matched case-insensitively in its directory.
#pragma once

#include <string>

std::string hostpath(const std::string& boardpath);
