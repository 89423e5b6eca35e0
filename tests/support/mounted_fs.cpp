/*
 * Builds a private file system in steps, stopping at the first one that fails and keeping the
 * reason in why_not_. An ext4 goes from a sized image file to a loop device to a mount; a tmpfs is
 * mounted directly. Power is cut by shutting the mounted file system down, after which remount()
 * has to follow before the files can be used again.
 */
#include "support/mounted_fs.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// The shutdown ioctl ext4 and XFS share, and its flag for "do not flush the log".
constexpr unsigned long going_down = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t going_down_no_log_flush = 2;

}  // namespace

// The command goes through a shell, so each argument is put in single quotes; an argument must not
// contain one itself. At most 511 characters of the line are returned, without its line end.
std::string first_line_of(const std::vector<std::string>& argv)
{
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    FILE* p = ::popen((cmd + "2>/dev/null").c_str(), "r");
    if (!p) return {};
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    std::string s = got ? std::string(line) : std::string();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Started without a shell, so arguments need no quoting. A program that cannot be started, one
// ended by a signal and one with a nonzero status all give false.
bool run_quiet(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mounted_fs::mounted_fs(kind k, int size_mib) : kind_(k), image_(dir_ / "fs.img"), mnt_(dir_ / "mnt")
{
    if (::geteuid() != 0) {
        why_not_ = "needs root to mount a file system";
        return;
    }
    ::mkdir(mnt_.c_str(), 0755);
    if (k == ext4) {
        if (::access("/dev/loop-control", F_OK) != 0) {
            why_not_ = "needs loop devices (/dev/loop-control)";
            return;
        }
        int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The shift turns MiB into bytes: 16 becomes 16777216. ftruncate sets the length without
        // writing the blocks.
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(size_mib) << 20) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized || !run_quiet({"mkfs.ext4", "-q", "-F", image_})) {
            why_not_ = "needs mkfs.ext4 to make a file system";
            return;
        }
        // A loop device of its own for the whole test, as a disk keeps its device number
        // after a power cut (the journal names the device of the file).
        device_ = first_line_of({"losetup", "--find", "--show", image_});
        if (device_.empty()) {
            why_not_ = "unable to set up a loop device here";
            return;
        }
    } else {
        // For a tmpfs there is no image; the string holds the mount options that mount_it() passes
        // on.
        image_ = "size=" + std::to_string(size_mib) + "m";
    }
    if (!mount_it()) why_not_ = kind_ == ext4 ? "unable to mount a loop device here" : "unable to mount a tmpfs here";
}

bool mounted_fs::mount_it()
{
    mounted_ = kind_ == ext4 ? run_quiet({"mount", device_, mnt_})
                             : ::mount("kapsul-test", mnt_.c_str(), "tmpfs", 0, image_.c_str()) == 0;
    return mounted_;
}

bool mounted_fs::cut_power()
{
    // The ioctl needs a descriptor on the file system itself, and it is closed at once because an
    // open one would make the unmount in remount() fail.
    int fd = ::open(mnt_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint32_t flags = going_down_no_log_flush;
    const bool down = ::ioctl(fd, going_down, &flags) == 0;
    ::close(fd);
    return down;
}

bool mounted_fs::remount()
{
    if (::umount(mnt_.c_str()) != 0) return false;
    // Cleared before the new mount is tried, so that the destructor does not unmount again if it
    // fails.
    mounted_ = false;
    return mount_it();
}

bool mounted_fs::make_read_only()
{
    return ::mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

mounted_fs::~mounted_fs()
{
    // A mount still in use is detached lazily. The loop device is released only after that, and
    // dir_ removes its files last, once this body is done.
    if (mounted_ && ::umount(mnt_.c_str()) != 0) ::umount2(mnt_.c_str(), MNT_DETACH);
    if (!device_.empty()) run_quiet({"losetup", "-d", device_});
}

}  // namespace testsupport
