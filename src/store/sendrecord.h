// The record of a send in flight (a move, a copy, a requeue): what makes it happen whole
// or not at all through a crash or a power cut, with its marks following it.
//
// The record lies beside the source packet file (".kapsul-INODE.send", INODE the
// source's), made and trusted as the compaction's journal is (journal_file.h: the
// sysop's own, 0600, O_EXCL, never through a link). The source and an appended-to target
// carry a pointer to it (user.kapsul.send), so a later run finds it by any name of either
// file.
// It holds the packets by offset and a digest of their headers, the target by identity
// and path, and the target's length before. docs/DESIGN.md, "What is flushed before what
// in a send", gives the order of the steps; sendrecord.cpp's recovery follows it.
//
// On disk: [0, 4096) the header (fields, the target's path, digests), [4096, 4608) the
// state (written once, when the target holds the packets whole and durable), [8192, ...)
// the packets, 16 bytes each (for the marks: a copy's record has only their count).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "packet/packet.h"
#include "store/journal.h"
#include "store/sharing.h"

inline constexpr const char* send_pointer_attr = "user.kapsul.send";

// The record's file name for a send from the packet file of inode ino.
std::string send_record_name(std::uint64_t ino);

enum class send_way : std::uint64_t {
    append = 1,   // appended to another packet file
    pending = 2,  // written as a new pending file, under a hidden name until whole
};

struct sent_packet {
    std::int64_t offset = 0;
    std::uint64_t print = 0;  // send_print of its header
};

// A digest of the header but for its main type, which the mark changes.
std::uint64_t send_print(const net_header_rec& h);

struct send_plan {
    send_way way = send_way::append;
    bool marks = false;  // a move or a requeue: the packets are marked in the source once sent
    file_identity source;
    file_identity target;      // the target file, or the hidden pending file
    std::string target_path;   // its full path
    std::int64_t old_len = 0;  // append: the target's length before (durable)
    std::int64_t total = 0;    // the bytes sent
    std::uint64_t filler_seed = 0;
    header_bytes first{};    // the first packet's header, as it goes to the target
    std::int64_t count = 0;  // the packets sent
};

// The record's list of the packets, given a part at a time: fills chunk (emptied first)
// and returns 1, or 0 at the end, or -1 on a failure (errno set).
using send_list = std::function<int(std::vector<sent_packet>& chunk)>;

// The packet marked deleted that covers [old_len, old_len + total) of an appended-to
// target until the packets are whole in it (and after a send taken back, while the
// board's appends follow it).
header_bytes filler_header(const send_plan& p, board_kind board);
// The largest send: its filler's length must fit a header.
inline constexpr std::int64_t send_max_bytes = std::int64_t(0xFFFFFFFFu);

// One record being written by this run. Its destructor closes it and leaves it on disk:
// whatever was not finished is for the next run to finish.
class send_record {
public:
    send_record() = default;
    ~send_record();
    send_record(const send_record&) = delete;
    send_record& operator=(const send_record&) = delete;

    // Makes the record beside the source open on src_fd, its list from list (which must
    // give plan.count packets; a copy, which marks nothing, needs none), durable with its directory entry, then points the source and (target_fd >= 0) the target to it, each flushed. False
    // with errno set, nothing left behind when it can help. The target is held open (a
    // descriptor of its own) until the record goes, whose pointer goes with it.
    bool create(int src_fd, int target_fd, const send_plan& plan, const send_list& list);
    // The target holds the packets whole and durable: said durably.
    bool set_copied();
    // The send is over: the record removed, then the files' pointers.
    bool remove();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    int src_fd_ = -1;
    int target_fd_ = -1;  // owned
    std::string path_, dir_;
};

struct send_recovery {
    enum outcome {
        none,      // no send was interrupted
        finished,  // the send was finished: the marks made
        undone,    // the send was taken back: the target as before (or the bytes left marked deleted)
        waits,     // the other file could not be had now; the next run on it finishes
        refused,   // a record KAPSUL may not trust, or one that does not fit: left; the file read-only
        failed,    // errno in ern, line says the step
    } what = none;
    std::string line;       // whole lines for the sysop, or empty
    std::string read_only;  // refused, waits on the source: why the file may not be changed
    int ern = 0;
};

// Finishes or takes back a send that a crash interrupted, found through the packet file
// open on fd (its source or its target); the caller holds that file's board lock. board
// gives the marks. Prints nothing.
// how: the wait for the other file's board lock.
send_recovery recover_send(int fd, const std::string& filename, board_kind board, lock_wait how);

// True when the file on fd carries a send's pointer, or has a record beside it.
bool send_pending(int fd);

// The sysop's way out of a refused record: whatever lies at the record's name (the one the
// file's pointer names, or beside the file) goes, then the pointer; the files stay as they are.
// path is set to what was removed; false with errno set (ENOENT: there was none).
bool discard_send_record(int fd, std::string& path);

// Removes the hidden pending files of this user's that a crashed run left in dir: only
// those no run holds and no record names. The count removed.
int sweep_pending_temps(const std::string& dir);
// The same in the directory the file open on fd lies in.
int sweep_pending_temps_beside(int fd);

// The full path the kernel gives the file open on fd (empty when it has none).
std::string path_of_fd(int fd);

// The hidden name's prefix for a pending file being written from the source of inode ino.
std::string pending_temp_prefix(std::uint64_t ino);
