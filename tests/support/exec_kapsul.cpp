/*
 * Runs the KAPSUL binary, or a function of the test, in a forked child and turns the way it ended
 * into one integer. A caught run sends the child's output to files in a temporary directory, or
 * its standard error to a pseudo-terminal, and reads them back once the child is done. Setup that
 * fails in the child ends it with a code of its own: 120 for the directory, 121 for the
 * descriptors, 122 for the exec in a caught run, 123 for the change of user. A run as another user
 * first finds a binary which that user can reach.
 */
#include "support/exec_kapsul.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fixture/fixture.h"

namespace testsupport {

// Tests the execute bit for others on the file, then on each parent up to the root. With /home/a
// at mode 0700, /home/a/kapsul fails at its first parent, whatever the file's own mode is.
bool others_may_run(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return false;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    for (p = p.parent_path();; p = p.parent_path()) {
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        if (p == p.root_path()) return true;
    }
}

namespace {

// The copy and the directory that holds it, open to all.
struct binary_copy {
    fixture::tempdir dir{"kapsul-bin"};
    binary_for_anyone b;

    binary_copy()
    {
        const std::string to = dir / "kapsul";
        std::error_code ec;
        std::filesystem::copy_file(KAPSUL_BIN, to, ec);
        if (ec) {
            b.why = "cannot copy " + std::string(KAPSUL_BIN) + " where other users may run it: " + ec.message();
            return;
        }
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(to.c_str(), 0755);
        // The copy is tested as well, since a directory above the temporary one may still be
        // closed to others. path stays empty then and why gives the reason.
        if (others_may_run(to)) b.path = to;
        else b.why = "other users may not run " KAPSUL_BIN ", nor a copy in " + dir.path();
    }
};

}  // namespace

const binary_for_anyone& kapsul_for_anyone()
{
    static const binary_for_anyone here{KAPSUL_BIN, ""};
    if (others_may_run(KAPSUL_BIN)) return here;
    // Made at the first call that needs it and kept until the process exits, so the returned
    // reference and the copied file last for every later run.
    static const binary_copy copy;
    return copy.b;
}

void exec_kapsul(const std::vector<std::string>& args, int failure_code, const std::string& path)
{
    std::string bin = path;
    // execv takes pointers to writable char, so the strings are copied first. The copies must live
    // until the exec, and the list must end in a null pointer.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(bin.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(failure_code);
}

namespace {

// In the child: descriptors 0, 1 and 2 from the given paths (O_RDWR for a terminal).
void redirect(const std::string& in, const std::string& out, const std::string& err, bool err_terminal)
{
    int i = ::open(in.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = err_terminal ? ::open(err.c_str(), O_RDWR | O_NOCTTY)
                         : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // All three are opened before any is duplicated, so a failed open ends the child with its
    // descriptors 0 to 2 still untouched.
    if (i < 0 || o < 0 || e < 0) ::_exit(121);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
}

// Everything from a pseudo-terminal's master until the child has closed its end (EIO).
std::string drain(int master)
{
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) text.append(buf, std::size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    return text;
}

}  // namespace

run_result run_kapsul(const std::vector<std::string>& args, const run_options& o)
{
    // Found before the fork: the child runs it as it is.
    const std::string bin = o.uid == uid_t(-1) ? std::string(KAPSUL_BIN) : kapsul_for_anyone().path;
    fixture::tempdir io("kapsul-run-io");
    const std::string out_path = io / "out", err_path = io / "err";
    int master = -1;
    std::string slave_name;
    if (o.stderr_on_a_terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
        slave_name = ::ptsname(master);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(120);
        ::unsetenv("WWIV_NET");
        ::unsetenv("WWIV_DIR");
        ::setenv("LC_ALL", "C.UTF-8", 1);
        for (const auto& [k, v] : o.env) ::setenv(k.c_str(), v.c_str(), 1);
        redirect("/dev/null", out_path, o.stderr_on_a_terminal ? slave_name : err_path, o.stderr_on_a_terminal);
        if (o.file_size_limit != RLIM_INFINITY) {
            // A write past the limit then fails with EFBIG instead of killing the process.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{o.file_size_limit, o.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        // Groups go first, then the group, and the user last: after setuid gives up root the other
        // two calls would be refused. The output files are already open by now, so the new user
        // needs no access to their directory.
        if (o.uid != uid_t(-1) && (::setgroups(0, nullptr) != 0 || ::setgid(o.gid) != 0 || ::setuid(o.uid) != 0))
            ::_exit(123);
        exec_kapsul(args, 122, bin);
    }
    run_result r;
    if (master >= 0) {
        // Read before waiting: a child that fills the terminal's buffer blocks until someone
        // reads, and a wait placed first would never end.
        r.err = drain(master);
        ::close(master);
    }
    if (pid < 0) return r;
    r.code = wait_code(pid);
    r.out = fixture::read_whole(out_path);
    if (master < 0) r.err = fixture::read_whole(err_path);
    return r;
}

// The directory is changed before err_path is opened, so a relative err_path lies under dir. The
// caller has to collect the child with wait_code.
pid_t start_kapsul(const std::vector<std::string>& args, const std::string& dir, const std::string& err_path)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        redirect("/dev/null", "/dev/null", err_path, false);
        exec_kapsul(args);
    }
    return pid;
}

int wait_code(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int in_child(const std::function<int()>& fn)
{
    std::fflush(stdout);
    pid_t pid = ::fork();
    // _exit runs no exit handlers or static destructors, which belong to the parent's copy of the
    // test. Only the low 8 bits of fn's value come back, so 256 reads as 0.
    if (pid == 0) ::_exit(fn());
    return pid < 0 ? -1 : wait_code(pid);
}

}  // namespace testsupport
