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
#include "store/sendrecord.h"
#include "store/sharing.h"

struct checked_packet {
    std::int64_t offset = 0;
    net_header_rec h{};
};

struct selection_check {
    std::vector<checked_packet> good;  // still as selected, whole within the file
    long changed = 0;                  // changed, cut short or gone since they were selected
    // Where those already marked deleted start (when asked to leave them out), in file order.
    std::vector<std::int64_t> already;
    int error = 0;  // errno of a failed read: act on none of them
};

// Reads the selected headers again one by one, in file order, and compares each with
// what was selected. A send checks each packet just before it copies it, so the target's
// write-out is under way while the rest are still being checked.
class checked_selection {
public:
    checked_selection(int fd, const selection& sel, bool leave_out_marked, board_kind board = board_kind::none);

    // The next packet still as selected; nullptr at the end, or after a failed read
    // (result().error says so, and result().good is emptied: act on none of them).
    const checked_packet* next();
    // Whether a packet still as selected lies ahead (it is the one next() gives).
    bool any();
    // Checks the rest, keeping them in result().good.
    const selection_check& finish();
    // Every packet next() gave, and the counts of those left out so far.
    const selection_check& result() const { return c_; }

private:
    bool advance();

    int fd_;
    const selection& sel_;
    bool leave_out_marked_;
    board_kind board_;
    std::int64_t length_ = 0;
    std::size_t at_ = 0;     // the selected packet to check next
    std::size_t given_ = 0;  // the packets of c_.good given out by next()
    selection_check c_;
};

// Reads every selected header again and compares it with what was selected.
selection_check check_selected(int fd, const selection& sel, bool leave_out_marked,
                               board_kind board = board_kind::none);

struct write_result {
    long written = 0;
    int error = 0;  // errno of the write that failed; the packets after it were not written
};

// Writes change(header) over the header of each packet, in file order.
write_result write_headers(int fd, const std::vector<checked_packet>& ps,
                           const std::function<net_header_rec(const net_header_rec&)>& change);

struct send_result {
    bool ok = false;
    int error = 0;       // errno when not ok
    std::string failed;  // what failed, when not ok
    std::string name;    // the file the packets went to
    std::int64_t bytes = 0;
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
