// Sharing the packet file with a second KAPSUL and with the board's software.
//
// Against another KAPSUL: an open file description lock over the whole file, held for
// the whole run; flock users never see it. Against the board, whose writers take a
// blocking flock(LOCK_EX) for each append: KAPSUL holds no flock while it only shows the
// file, takes LOCK_EX for the length of one change, and LOCK_SH briefly around a page read.
#pragma once

#include <string>

#include "io/file.h"

// Opens the packet file for reading and writing (never creating it) and takes KAPSUL's
// lock for the run. A file another KAPSUL holds fails with errno EDEADLOCK; a link that
// another user planted is not followed (ELOOP, refused_link names it).
bool open_packet_file(file& f, const std::string& hostpath, std::string& refused_link);
// The same for reading only, without the lock (--list).
bool open_packet_file_to_read(file& f, const std::string& hostpath, std::string& refused_link);
// For the full screen: as open_packet_file, but a file on a read-only file system (EROFS)
// is opened to read, with read_only saying why for the page row and the keys that write,
// which refuse; nothing can change it then, so it needs no run lock. read_only is
// emptied when the file was opened for writing.
bool open_packet_file_to_show(file& f, const std::string& hostpath, std::string& refused_link, std::string& read_only);

// How a change waits for the board's software to let go of the file.
struct lock_wait {
    enum mode_t {
        box,   // the full screen: a box after about 0.2 s, Esc gives up
        line,  // batch mode: one line on standard error, then a wait that only a signal ends
    } mode = line;
    // Batch mode's --wait: give up after this long (error ETIMEDOUT), with no line while
    // waiting; below 0, wait for as long as it takes.
    int limit_ms = -1;

    lock_wait(mode_t m, int limit = -1) : mode(m), limit_ms(limit) {}
    bool operator==(mode_t m) const { return mode == m; }
};

// flock(LOCK_EX) on the packet file's descriptor for as long as the object lives.
class board_lock {
public:
    board_lock(int fd, const std::string& name, lock_wait how);
    ~board_lock();
    board_lock(const board_lock&) = delete;
    board_lock& operator=(const board_lock&) = delete;

    bool held() const { return held_; }
    // Why it is not held: ECANCELED when the operator gave up, else the lock's errno.
    int error() const { return err_; }

private:
    int fd_;
    bool held_ = false;
    int err_ = 0;
};

// LOCK_SH around a page read, so it never meets a packet half written. Tried without
// waiting for about 0.2 s; then the page is read without it rather than stall the
// screen. Nothing is taken while this program holds the board lock itself (a second
// flock on the same descriptor would trade the exclusive lock for a shared one).
class read_lock {
public:
    explicit read_lock(int fd);
    ~read_lock();
    read_lock(const read_lock&) = delete;
    read_lock& operator=(const read_lock&) = delete;

private:
    int fd_;
    bool held_ = false;
};

// Where the name now leads, compared with the open file.
enum class file_place {
    same,   // the name still leads to the open file
    moved,  // the file lives on under another name (or the name leads elsewhere)
    gone,   // no name leads to the open file any more
};
file_place where_is(const file& f, const std::string& hostpath);
std::string moved_text(const std::string& name);
