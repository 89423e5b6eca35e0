// The board at a glance: the packet files of a network's directory, each classified by
// its name and walked by its headers alone, with the node list's and contact.net's word
// on the nodes they go to. Read-only and lock-free: nothing the board waits for.
// Memory grows with the number of files, never with the packets in them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/bbsdata.h"
#include "config/boardkind.h"
#include "config/contact.h"
#include "io/file.h"

// What a packet file in a network's directory is for, by its name.
enum class netfile_kind {
    pending,   // for the tosser: p*.net, p1.001
    outbound,  // to a node: s<N>.net
    local,     // local.net: for this system's own subs and mail
    dead,      // dead.net: what the tosser could not place
    other,     // any other *.net holding packets
};

struct netfile_class {
    netfile_kind kind = netfile_kind::other;
    std::uint16_t node = 0;  // outbound: the node it goes to
};

// The class of a file name as on disk (any case); none for a name that is no packet
// file: no ".net" and no p1.001 form, or one of the network's own record files
// (bbsdata.net, contact.net, callout.net and the like).
std::optional<netfile_class> classify_netfile(std::string_view name);

// What one walk of a file's headers found.
struct netfile_walk {
    std::int64_t packets = 0;  // whole packets, marked ones included
    std::int64_t bytes = 0;    // the file's length
    std::int64_t marked = 0;   // packets marked deleted, as the board kind reads the marks
    // The dates of the oldest and newest packet still waiting (not marked); none without one.
    std::optional<std::uint32_t> oldest;
    std::optional<std::uint32_t> newest;
    std::int64_t undated = 0;  // packets waiting without a date (daten 0): not in the two above
    std::string error;         // why the walk stopped before the end ("" when it read all)
    // Where a later walk of the same file can go on from: the file walked, the end of its
    // whole packets and the last whole packet's header bytes (at last_at, -1 for none).
    std::optional<file_id> id;
    std::int64_t whole = 0;
    std::int64_t last_at = -1;
    std::array<std::uint8_t, 24> last{};  // as on disk
    bool resumable = false;               // it stopped at the end, or at a packet the end cuts short
};

// Walks the file at host, opened read-only through the link gate (a regular file only),
// taking no lock. Given the file's walk before, it goes on from where that one ended when
// the file is the same one, has grown and still holds that walk's last header: a board's
// appends are walked alone.
netfile_walk walk_netfile(const std::string& host, board_kind board, const netfile_walk* before = nullptr);

struct glance_row {
    std::string name;  // as on disk
    std::string host;  // the host path walked
    netfile_class what;
    netfile_walk walk;
    // outbound: the node list's entry and contact.net's record of the node, when there are.
    std::optional<node_entry> node;
    std::optional<contact_entry> contact;
    bool node_list = false;  // the network's node list was read: a node missing from it is known missing
};

struct network_glance {
    std::string dir;        // the network's directory on the host
    std::string dir_error;  // why the directory could not be listed, "" when it could
    // Why the node list or contact.net is there but could not be read ("" otherwise).
    std::string nodes_error;
    std::string contacts_error;
    std::vector<glance_row> rows;
    // The node list's and contact.net's names as found on disk (any case).
    std::string nodes_name = "bbsdata.net";
    std::string contacts_name = "contact.net";
};

// The packet files of the network directory dir (a host path) with their walks, in the
// order glance_order::waiting gives.
network_glance glance_network(const std::string& dir, board_kind board);
// The one file of that name in the glance read again: its row walked on (or again), a
// row added for a new packet file, taken out for one that is gone. The rows' order is
// the caller's to set again. False when the name is the node list's or contact.net's:
// the network is to be read again whole.
bool glance_file_changed(network_glance& g, const std::string& name, board_kind board);

// The orders a glance can be shown in.
enum class glance_order {
    waiting,  // what needs the sysop first: unreadable files, then the oldest waiting packet
    name,
    packets,  // most first
    bytes,    // largest first
};
inline constexpr int glance_orders = 4;
const char* glance_order_name(glance_order o);
void sort_glance(std::vector<glance_row>& rows, glance_order o);

// The fields a row shows, in the order of glance_columns(): the same for the
// summary's lines and the screen. Dates are local time, "YYYY-MM-DD HH:MM".
std::vector<std::string> glance_columns();
std::vector<std::string> glance_fields(const glance_row& r);
const char* netfile_kind_name(netfile_kind k);
std::string glance_date(std::uint32_t daten);
// The oldest or newest waiting date d of the walk w as shown: "-" when the waiting packets
// carry no date, "" when none waits.
std::string glance_waiting_date(const netfile_walk& w, const std::optional<std::uint32_t>& d);
