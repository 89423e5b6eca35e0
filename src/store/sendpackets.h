// Acting on the selected packets: checking them against the file, writing their
// headers, appending them to another packet file and writing them as a new pending file
// for the network's tosser. The caller holds the board lock of the packet file for the
// whole of one action; nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/file.h"
#include "packet/packet.h"
#include "packet/selection.h"
#include "store/headerwindow.h"
#include "store/sendrecord.h"
#include "store/sharing.h"

struct checked_packet {
    std::int64_t offset = 0;
    net_header_rec h{};
};

// What the first walk over the selection found.
struct selection_check {
    long good = 0;           // still as selected, whole within the file
    std::int64_t bytes = 0;  // their bytes
    net_header_rec first{};  // the first of them
    long changed = 0;        // changed, cut short or gone since they were selected
    // Where those already marked deleted start (when asked to leave them out), in file order.
    std::vector<std::int64_t> already;
    int error = 0;  // errno of a failed read
};

// The selected packets read again and compared with what was selected, in file order, a
// window of the file at a time (header_windows): never all of them at once, so acting
// on a million packets holds a window's worth. An action walks them once for each of its
// steps (the record's list, the copy, the marks); each walk after the first must find
// the very packets the first found (the caller holds the board lock, so only another
// program could change them), or it ends with ESTALE.
class checked_selection {
public:
    checked_selection(int fd, const selection& sel, bool leave_out_marked, board_kind board = board_kind::none);

    // The next packets still as selected, those of one window; empty at the end, or
    // after a failed read (error()).
    const std::vector<checked_packet>& next();
    // The window the last next() read: its bytes reach past their headers.
    header_windows& window() { return win_; }
    // Starts another walk from the first selected packet. whole: the windows read on
    // towards the next packet, for a copy.
    void rewind(bool whole = false);
    // The first walk to its end: its counts.
    const selection_check& finish();
    // The first walk's counts.
    const selection_check& result() const { return c_; }
    // errno of a failed read, or ESTALE for a walk that found other packets than the first.
    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    bool check(std::int64_t at, std::size_t i, checked_packet& p);
    void walk_ended();

    int fd_;
    const selection& sel_;
    bool leave_out_marked_;
    board_kind board_;
    header_windows win_;
    bool first_walk_ = true;
    bool ended_ = false;
    int error_ = 0;
    std::int64_t last_end_ = 0;          // where the last packet found ends
    long walk_good_ = 0;                 // this walk's
    std::uint64_t walk_print_ = 0;       // of which packets it found, and their sizes
    std::uint64_t first_print_ = 0;      // the first walk's
    std::vector<checked_packet> found_;  // the window's
    selection_check c_;
};

// Packets to copy as found by a walk under the source's board lock, so that nothing is
// checked again: runs of packets that follow one another in the file, each copied whole
// in large reads (16 bytes a run, however many packets it holds). A packet the file's
// end cuts short is left out, counted as changed.
class packet_runs {
public:
    struct run {
        std::int64_t offset = 0;
        std::int64_t bytes = 0;
    };
    // length: the source's length the walk saw.
    explicit packet_runs(std::int64_t length) : length_(length) {}
    // The packet at offset with header h, in increasing order of offset.
    void add(std::int64_t offset, const net_header_rec& h);
    const selection_check& counts() const { return c_; }
    const std::vector<run>& runs() const { return runs_; }

private:
    std::int64_t length_;
    std::vector<run> runs_;
    selection_check c_;
};

struct write_result {
    long written = 0;
    int error = 0;  // errno of the write that failed; the packets after it were not written
};

// Marks the packets of a walk deleted on board, in file order, the marks near each other
// written together (window_marks); each one written is handed to done. On a failed write
// the packets before it are marked and the rest not.
write_result mark_packets(checked_selection& c, board_kind board,
                          const std::function<void(const checked_packet&)>& done);

struct send_result {
    bool ok = false;
    int error = 0;       // errno when not ok
    std::string failed;  // what failed, when not ok
    std::string name;    // the file the packets went to
    std::int64_t bytes = 0;
    std::vector<std::int64_t> sent;  // ok: where the packets sent start, in file order
    // ok: the record of the send, saying the packets are whole in the target. The caller
    // marks them (a move, a requeue), flushes the marks, then removes it (finish_send).
    std::unique_ptr<send_record> record;
};

// A send that died and left its record beside the source on src_fd (a failure whose
// record could not be removed) is finished or taken back: before the selection is checked,
// so marks it makes are seen. Not ok, with the failure, when it cannot be.
send_result settle_earlier_send(int src_fd, board_kind board, lock_wait how);

// Appends the packets still as selected, byte for byte and in order, to the packet file
// at target_host (created when missing), under its flock(LOCK_EX) taken as the board
// does. A target the name no longer leads to once locked (the board removed or replaced
// it meanwhile) is opened again; a send interrupted into it is finished or taken back
// first. The order of the steps is docs/DESIGN.md's for sends: the record first, then
// the room with a packet marked deleted over it, the packets, their first header last.
// The bytes are on disk when this returns ok; a failure cuts the target back to its
// length before. source is the packet file itself, refused as target. marks: the packets
// are to be marked in the source once sent (a move), on board's marks.
send_result append_packets(int src_fd, checked_selection& ps, const std::string& target_host,
                           const std::string& target_name, lock_wait how, const file_id& source,
                           board_kind board = board_kind::none, bool marks = false);

// The same for packets found under the lock the caller still holds: a copy, no marks.
send_result append_packets(int src_fd, const packet_runs& ps, const std::string& target_host,
                           const std::string& target_name, lock_wait how, const file_id& source,
                           board_kind board = board_kind::none);

// Writes the packets still as selected as a new pending file "pkapsulN.net" in dir:
// written under a hidden name the tosser does not read (held locked, so no sweep takes
// it), flushed, recorded as whole, then given a name no file has, without replacing any,
// and the directory flushed. The packets are to be marked in the source.
send_result write_pending(int src_fd, checked_selection& ps, const std::string& dir);

// After the marks (none for a copy): the source flushed, then the record removed. False
// (errno set) when the marks may not be durable: the record stays for the next run.
bool finish_send(int src_fd, send_result& s, bool marked);

// The directory part of a path ("." for a bare name).
std::string directory_of(const std::string& path);
