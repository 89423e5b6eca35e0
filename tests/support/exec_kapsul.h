// For a forked child of a test: becomes the KAPSUL binary with the given arguments.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Never returns: when the exec fails the child ends with failure_code.
[[noreturn]] void exec_kapsul(const std::vector<std::string>& args, int failure_code = 127);

}  // namespace testsupport
