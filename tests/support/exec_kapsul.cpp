#include "support/exec_kapsul.h"

#include <unistd.h>

namespace testsupport {

void exec_kapsul(const std::vector<std::string>& args, int failure_code)
{
    std::string bin = KAPSUL_BIN;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(bin.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(failure_code);
}

}  // namespace testsupport
