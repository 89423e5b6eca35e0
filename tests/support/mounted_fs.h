// A file system of a test's own, mounted under a temporary directory: a small ext4 on a
// loop device (whose power can be cut) or a small tmpfs (which fills up). Needs root and,
// for ext4, loop devices and mkfs.ext4; usable() says why not when it cannot be had, so
// the test skips with that one line. Unmounted and removed on every way out.
#pragma once

#include <string>
#include <vector>

#include "fixture/fixture.h"

namespace testsupport {

class mounted_fs {
public:
    enum kind { ext4, tmpfs };
    // size_mib: the file system's size.
    mounted_fs(kind k, int size_mib);
    ~mounted_fs();
    mounted_fs(const mounted_fs&) = delete;
    mounted_fs& operator=(const mounted_fs&) = delete;

    // Empty when mounted; otherwise why not, in one line.
    const std::string& why_not() const { return why_not_; }
    // The mount point.
    const std::string& root() const { return mnt_; }

    // A power cut: the file system stops at once (FS_IOC_GOINGDOWN without flushing its
    // log); every later call on it fails. False when the file system cannot.
    bool cut_power();
    // The power back: unmounted (once nothing has it open) and mounted again, which
    // replays what the file system's log holds.
    bool remount();
    // Mounted again read-only, as a board's files on a read-only mount are. False when
    // it cannot be (something has a file open for writing).
    bool make_read_only();

private:
    bool mount_it();
    kind kind_;
    fixture::tempdir dir_;
    std::string image_, mnt_, why_not_, device_;
    bool mounted_ = false;
};

// Runs argv (found on PATH), its output discarded; true when it exits 0.
bool run_quiet(const std::vector<std::string>& argv);
// Runs argv and returns the first line of its output (empty when none or it failed).
std::string first_line_of(const std::vector<std::string>& argv);

}  // namespace testsupport
