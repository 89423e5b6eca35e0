// Child processes of a test: the KAPSUL binary without a terminal, run to its end with its
// output caught or started in the background; or a function of the test itself.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The KAPSUL binary where any user can run it, for the tests that run it as a second
// user: KAPSUL_BIN itself when every directory above it lets others through and others
// may run the file; otherwise (a checkout in a home of mode 0700, or in a directory of
// mktemp -d) a copy made once a process in a directory open to all, removed at its end.
struct binary_for_anyone {
    std::string path;  // empty when there is none
    std::string why;   // then why, for the skip line
};
const binary_for_anyone& kapsul_for_anyone();

// The same test for any file: path and every directory above it let other users through.
bool others_may_run(const std::string& path);

// For a forked child of a test: becomes the KAPSUL binary with the given arguments.
// Never returns: when the exec fails the child ends with failure_code.
// bin: the binary to run (kapsul_for_anyone's for another user).
[[noreturn]] void exec_kapsul(const std::vector<std::string>& args, int failure_code = 127,
                              const std::string& bin = KAPSUL_BIN);

struct run_options {
    std::string cwd;  // empty: the test's own
    // Set in the child after WWIV_NET is unset and LC_ALL is C.UTF-8.
    std::vector<std::pair<std::string, std::string>> env;
    rlim_t file_size_limit = RLIM_INFINITY;  // a write past it fails with EFBIG
    bool stderr_on_a_terminal = false;       // a pseudo-terminal, its bytes read into err
    // Run as this user and group (no supplementary groups), from kapsul_for_anyone's
    // binary; root needed. -1: as the test.
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
};

struct run_result {
    int code = -1;  // the exit status, 128 + the signal when one ended it
    std::string out;
    std::string err;
};

// Runs KAPSUL to its end: standard input empty, standard output and error caught.
run_result run_kapsul(const std::vector<std::string>& args, const run_options& o = {});

// Starts KAPSUL in dir and returns at once: standard input and output /dev/null, standard
// error into err_path.
pid_t start_kapsul(const std::vector<std::string>& args, const std::string& dir,
                   const std::string& err_path = "/dev/null");

// The exit status of a started run, as run_result::code; -1 when it cannot be waited for.
int wait_code(pid_t pid);

// Runs fn in a forked child and returns its exit code, as run_result::code; -1 when the
// fork fails. Standard output is flushed first, so the child never writes the test's
// buffered output a second time.
int in_child(const std::function<int()>& fn);

}  // namespace testsupport
