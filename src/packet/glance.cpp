/*
 * Lists a directory's packet files, walks each one header by header, and turns the results into
 * sortable rows of text. The directory is read to its end first, keeping the names that classify
 * as packet files; only then are the files walked, and outbound rows joined to the node list and
 * contact records. Each walk stores in its row the place where it stopped, so a later call for one
 * changed file can hand that walk back and count only what was appended. Failures travel as text
 * in the error fields, beside the figures counted up to that point.
 */
#include "packet/glance.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "io/file.h"
#include "io/ownlinks.h"
#include "packet/headerread.h"
#include "packet/packet.h"

namespace {

// Changes only ASCII A to Z, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Empty text is no number: this is what refuses "p12.", where nothing follows the dot.
bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The network's own record files: they hold no packets.
constexpr std::array<std::string_view, 12> record_files = {
    "address.net", "allow.net", "bbsdata.net", "bbslist.net", "binkp.net", "callout.net",
    "categ.net",   "check.net", "connect.net", "contact.net", "nnall.net", "fbackhdr.net",
};

// s<N>.net with N a node number (1 to 65535); none otherwise.
std::optional<std::uint16_t> outbound_node(std::string_view stem)
{
    // At most five digits can follow the s, so the conversion below cannot overflow a long.
    // "s70000" still passes here and is refused by the range test; "s0012" passes both and gives
    // node 12.
    if (stem.size() < 2 || stem.size() > 6 || stem[0] != 's' || !all_digits(stem.substr(1))) return std::nullopt;
    const long n = std::strtol(std::string(stem.substr(1)).c_str(), nullptr, 10);
    if (n < 1 || n > 65535) return std::nullopt;
    return std::uint16_t(n);
}

// p1.001: the board's pending files without ".net".
bool numbered_pending(std::string_view name)
{
    // For "p12.003" the first dot is at 3, so "12" and "003" are tested. A dot at 1 would leave no
    // digits after the p, and a second dot fails the digit test on the tail.
    const auto dot = name.find('.');
    return name.size() >= 4 && name[0] == 'p' && dot != std::string_view::npos && dot >= 2 &&
           all_digits(name.substr(1, dot - 1)) && all_digits(name.substr(dot + 1));
}

}  // namespace

std::optional<netfile_class> classify_netfile(std::string_view disk_name)
{
    const std::string name = lower(disk_name);
    // Tested before the extension, since these names have no ".net" and would be turned away by
    // the next test.
    if (numbered_pending(name)) return netfile_class{netfile_kind::pending, 0};
    constexpr std::string_view ext = ".net";
    // A bare ".net" is refused too, so the stem below has at least one character and stem[0] can
    // be read.
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return std::nullopt;
    if (std::find(record_files.begin(), record_files.end(), name) != record_files.end()) return std::nullopt;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    if (stem == "local") return netfile_class{netfile_kind::local, 0};
    if (stem == "dead") return netfile_class{netfile_kind::dead, 0};
    if (stem[0] == 'p') return netfile_class{netfile_kind::pending, 0};
    // An s name without a valid node number, such as "s0.net", falls through to other and is still
    // walked.
    if (const auto node = outbound_node(stem)) return netfile_class{netfile_kind::outbound, *node};
    return netfile_class{netfile_kind::other, 0};
}

namespace {

std::string at_offset(long num, std::int64_t pos)
{
    return "packet " + std::to_string(num) + " at offset " + std::to_string(pos);
}

// Notes one whole packet's header in the walk.
void count_packet(netfile_walk& w, const net_header_rec& h, board_kind board)
{
    ++w.packets;
    // Marked packets stay in the packet total but leave here, so the dates and the undated count
    // cover waiting packets only.
    if (is_deleted(h, board)) {
        ++w.marked;
        return;
    }
    // A packet without a date (daten 0) is none the oldest: it is counted apart.
    if (h.daten == 0) {
        ++w.undated;
        return;
    }
    if (!w.oldest || h.daten < *w.oldest) w.oldest = h.daten;
    if (!w.newest || h.daten > *w.newest) w.newest = h.daten;
}

}  // namespace

namespace {

// The walk before goes on in f: the same file, grown, its last header unchanged. A file
// as long as it was has been changed in place (a mark written by another run): walked again.
bool goes_on(file& f, const netfile_walk& before, std::int64_t size, const std::optional<file_id>& id)
{
    if (!before.resumable || !id || !before.id || !(*id == *before.id) || size <= before.bytes) return false;
    // Without a whole packet there is no header to compare, so going on is allowed only from
    // offset 0.
    if (before.last_at < 0) return before.whole == 0;
    header_bytes now{};
    // A failed or short read counts as a mismatch, and the file is then walked from its start.
    return fileio::pread_full(f.fd(), now.data(), now.size(), off_t(before.last_at)) == std::int64_t(now.size()) &&
           now == before.last;
}

}  // namespace

netfile_walk walk_netfile(const std::string& host, board_kind board, const netfile_walk* before)
{
    netfile_walk w;
    file f;
    std::string link;
    if (!open_regular_own_links(f, host, O_RDONLY, link)) {
        // The gate refuses anything but a regular file with EINVAL: a FIFO is never waited on.
        const std::string why = errno == EINVAL ? "not a regular file" : std::strerror(errno);
        w.error = link.empty() ? "cannot be opened: " + why : refused_link_text(link);
        return w;
    }
    const std::int64_t size = f.length();
    if (size < 0) {
        w.error = std::string("cannot be read: ") + std::strerror(errno);
        return w;
    }
    const std::optional<file_id> id = f.id();
    // Takes over the earlier counts, dates and offsets; the lines below replace what belongs to
    // this walk alone: error, identity, length and the resumable flag.
    if (before && goes_on(f, *before, size, id)) w = *before;
    w.error.clear();
    w.id = id;
    w.bytes = size;
    w.resumable = false;
    header_reader reader(f, header_reader::default_read_size, true);
    std::int64_t pos = w.whole;
    // Numbering goes on with the offset: after a walk that counted 10 packets, the next one is
    // named packet 11 in an error.
    for (long num = long(w.packets) + 1;; ++num) {
        const walked_header h = read_header_at(reader, pos);
        // The flag is still false here, so a walk that ends in a read error is not gone on from
        // later.
        if (h.got < 0) {
            w.error = "cannot be read at offset " + std::to_string(pos) + ": " + std::strerror(errno);
            return w;
        }
        // Set before the three stops below: a clean end, a cut header and a packet running past
        // the end can all be continued once the file has grown.
        w.resumable = true;
        if (h.got == 0) return w;
        if (h.got < int(header_size)) {
            w.error = "breaks at " + at_offset(num, pos) + ": the header is cut short";
            return w;
        }
        // With size 1000 and pos 900, a packet needing 124 bytes stops the walk, as only 100 are
        // left. The subtraction cannot go negative, because pos moves only by sizes that passed
        // this test.
        const std::uint64_t need = packet_size(h.h);
        if (std::uint64_t(size - pos) < need) {
            w.error = "breaks at " + at_offset(num, pos) + ": the packet runs past the end";
            return w;
        }
        w.resumable = false;
        count_packet(w, h.h, board);
        w.last_at = pos;
        w.last = encode_header(h.h);
        pos += std::int64_t(need);
        // Moves only past a counted packet, so one that was cut short is read again from its
        // header by the next walk.
        w.whole = pos;
    }
}

namespace {

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

// An empty directory gives the bare name, relative to the current directory, which matches the "."
// that glance_network opens in that case.
std::string join(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string read_error(const std::string& what, const std::string& why) { return what + " cannot be read: " + why; }

}  // namespace

namespace {

// The node list's and contact.net's word on an outbound file's node.
void attach_node(glance_row& r, const node_list_read& nodes, const contact_read& contacts)
{
    // Cleared first, so a row that is not outbound, or whose node is not found, carries no entry.
    r.node.reset();
    r.contact.reset();
    if (r.what.kind != netfile_kind::outbound) return;
    r.node_list = nodes.state == node_list_read::ok;
    if (const node_entry* n = nodes.list.find(r.what.node)) r.node = *n;
    if (const contact_entry* c = contacts.list.find(r.what.node)) r.contact = *c;
}

}  // namespace

network_glance glance_network(const std::string& dir, board_kind board)
{
    network_glance g;
    g.dir = dir;
    std::unique_ptr<DIR, dir_closer> d(::opendir(dir.empty() ? "." : dir.c_str()));
    // Without a listing only dir_error is filled in; there are no rows, and neither record file is
    // read.
    if (!d) {
        g.dir_error = std::string("cannot be listed: ") + std::strerror(errno);
        return g;
    }
    // The node list and contact.net by whatever case the board gave their names.
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;  // ours and the board's hidden files, mid-write
        const std::string low = lower(name);
        // Only the name is noted here. Both are among the record files, so classification drops
        // them below and they get no row. If neither is found, the default names are used.
        if (low == "bbsdata.net") g.nodes_name = name;
        if (low == "contact.net") g.contacts_name = name;
        const auto what = classify_netfile(name);
        if (!what) continue;
        glance_row r;
        r.name = name;
        r.host = join(dir, name);
        r.what = *what;
        g.rows.push_back(std::move(r));
    }
    d.reset();
    // Each list is read once and serves all the rows.
    const node_list_read nodes = read_node_list(join(dir, g.nodes_name));
    if (nodes.state == node_list_read::unreadable) g.nodes_error = read_error(g.nodes_name, nodes.why);
    const contact_read contacts = read_contacts(join(dir, g.contacts_name));
    if (contacts.state == contact_read::unreadable) g.contacts_error = read_error(g.contacts_name, contacts.why);
    for (glance_row& r : g.rows) {
        r.walk = walk_netfile(r.host, board);
        attach_node(r, nodes, contacts);
    }
    sort_glance(g.rows, glance_order::waiting);
    return g;
}

bool glance_file_changed(network_glance& g, const std::string& name, board_kind board)
{
    const std::string low = lower(name);
    if (low == "bbsdata.net" || low == "contact.net") return false;
    const auto what = classify_netfile(name);
    // Nothing in the glance depends on such a name, so it counts as handled without a change.
    if (name.empty() || name[0] == '.' || !what) return true;
    auto row = std::find_if(g.rows.begin(), g.rows.end(), [&](const glance_row& r) { return r.name == name; });
    const std::string host = join(g.dir, name);
    struct stat st;
    // lstat looks at the link itself, so a link whose target is missing is not taken for a removed
    // file. Failures other than ENOENT go on to the walk, which puts its error in the row.
    if (::lstat(host.c_str(), &st) != 0 && errno == ENOENT) {
        if (row != g.rows.end()) g.rows.erase(row);
        return true;
    }
    if (row != g.rows.end()) {
        // The old walk stays intact while it is read, since the new one is built in a value of its
        // own and assigned after the return. The row keeps its node and contact entries.
        row->walk = walk_netfile(host, board, &row->walk);
        return true;
    }
    glance_row r;
    r.name = name;
    r.host = host;
    r.what = *what;
    r.walk = walk_netfile(host, board);
    // The lists are read again only for a new outbound row; other kinds have no use for them.
    if (r.what.kind == netfile_kind::outbound)
        attach_node(r, read_node_list(join(g.dir, g.nodes_name)), read_contacts(join(g.dir, g.contacts_name)));
    g.rows.push_back(std::move(r));
    return true;
}

const char* glance_order_name(glance_order o)
{
    switch (o) {
    case glance_order::waiting: return "oldest waiting";
    case glance_order::name: return "name";
    case glance_order::packets: return "packets";
    case glance_order::bytes: return "bytes";
    }
    return "";
}

namespace {

// Unreadable files first, then the oldest waiting packet; files with none waiting last.
bool waits_longer(const glance_row& a, const glance_row& b)
{
    const bool ea = !a.walk.error.empty(), eb = !b.walk.error.empty();
    if (ea != eb) return ea;
    // Dated waiting packets first, oldest first; then files whose waiting packets carry
    // no date; then files with none waiting.
    auto rank = [](const netfile_walk& w) { return w.oldest ? 0 : w.undated > 0 ? 1 : 2; };
    if (rank(a.walk) != rank(b.walk)) return rank(a.walk) < rank(b.walk);
    // The ranks are equal here, so if a has an oldest date b has one too, and both can be
    // dereferenced.
    if (a.walk.oldest && *a.walk.oldest != *b.walk.oldest) return *a.walk.oldest < *b.walk.oldest;
    return a.name < b.name;
}

}  // namespace

void sort_glance(std::vector<glance_row>& rows, glance_order o)
{
    // Packets and bytes sort downwards. Equal values fall to the name, which gives rows with
    // different names a fixed order although std::sort is not stable.
    auto by = [o](const glance_row& a, const glance_row& b) {
        switch (o) {
        case glance_order::waiting: return waits_longer(a, b);
        case glance_order::name: break;
        case glance_order::packets:
            if (a.walk.packets != b.walk.packets) return a.walk.packets > b.walk.packets;
            break;
        case glance_order::bytes:
            if (a.walk.bytes != b.walk.bytes) return a.walk.bytes > b.walk.bytes;
            break;
        }
        return a.name < b.name;
    };
    std::sort(rows.begin(), rows.end(), by);
}

const char* netfile_kind_name(netfile_kind k)
{
    switch (k) {
    case netfile_kind::pending: return "pending";
    case netfile_kind::outbound: return "outbound";
    case netfile_kind::local: return "local";
    case netfile_kind::dead: return "dead";
    case netfile_kind::other: return "other";
    }
    return "";
}

std::string glance_date(std::uint32_t daten)
{
    const std::time_t t = std::time_t(daten);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "?";
    // The format takes 16 characters and a terminator for a four-digit year, and a 32-bit count of
    // seconds from 1970 ends in 2106.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

std::vector<std::string> glance_columns()
{
    // Must keep the order and number of the values glance_fields returns, since the two are
    // matched by position alone.
    return {"file",   "kind",   "node",   "name",         "route",        "packets", "bytes",
            "marked", "oldest", "newest", "last contact", "failed calls", "error"};
}

namespace {

// Where an outbound file's packets go next, by the node list: straight to the node, through
// another, nowhere, or a node the list does not hold; "" when there is no list to ask.
std::string route_text(const glance_row& r)
{
    // The missing list is tested before the missing node, so a node is called absent only when a
    // list was read. For s5.net, a forsys of 5 gives "direct" and 7 gives "through 7".
    if (r.what.kind != netfile_kind::outbound || !r.node_list) return "";
    if (!r.node) return "not in the node list";
    if (r.node->forsys == no_route) return "no route";
    if (r.node->forsys == r.what.node) return "direct";
    return "through " + std::to_string(r.node->forsys);
}

}  // namespace

std::string glance_waiting_date(const netfile_walk& w, const std::optional<std::uint32_t>& d)
{
    // A date wins over the undated count: one dated and three undated waiting packets show the
    // date.
    return d ? glance_date(*d) : w.undated > 0 ? "-" : "";
}

std::vector<std::string> glance_fields(const glance_row& r)
{
    const bool outbound = r.what.kind == netfile_kind::outbound;
    std::string contact, failed;
    // Without a contact record both fields stay empty, which differs from "never", where a record
    // exists with a last contact of 0.
    if (r.contact) {
        contact = r.contact->last_contact == 0 ? "never" : glance_date(r.contact->last_contact);
        failed = std::to_string(r.contact->failures);
    }
    return {r.name,
            netfile_kind_name(r.what.kind),
            outbound ? std::to_string(r.what.node) : "",
            r.node ? r.node->name : "",
            route_text(r),
            std::to_string(r.walk.packets),
            std::to_string(r.walk.bytes),
            std::to_string(r.walk.marked),
            glance_waiting_date(r.walk, r.walk.oldest),
            glance_waiting_date(r.walk, r.walk.newest),
            contact,
            failed,
            r.walk.error};
}
