#include "support/test_user.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// Runs a program quietly; its exit code, or -1.
int run_quietly(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// useradd and userdel fail while another of them holds the password files' lock
// (another test making its user at the same moment): tried again for a while.
int run_locked(const std::vector<std::string>& argv)
{
    int rc = -1;
    for (int i = 0; i < 100; ++i) {
        rc = run_quietly(argv);
        if (rc != 10 && rc != 1) return rc;  // 10 and 1: the files were locked
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return rc;
}

std::atomic<int> made_here{0};

}  // namespace

test_user::test_user(const std::string& tag)
{
    if (::geteuid() != 0) {
        why_not_ = "needs root to make a second user";
        return;
    }
    if (::access("/usr/sbin/useradd", X_OK) != 0) {
        why_not_ = "needs useradd (Debian's passwd) to make a second user";
        return;
    }
    name_ = "kt" + tag.substr(0, 6) + std::to_string(::getpid()) + "x" + std::to_string(made_here++);
    const int rc = run_locked({"/usr/sbin/useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name_});
    const passwd* pw = rc == 0 ? ::getpwnam(name_.c_str()) : nullptr;
    if (!pw) {
        why_not_ = "useradd " + name_ + " failed (exit " + std::to_string(rc) + ")";
        return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    made_ = true;
}

test_user::~test_user()
{
    if (made_) run_locked({"/usr/sbin/userdel", name_});
}

void give_to(const std::string& path, const test_user& u) { ::lchown(path.c_str(), u.uid(), u.gid()); }

}  // namespace testsupport
