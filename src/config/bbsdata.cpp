#include "config/bbsdata.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "config/records.h"
#include "io/file.h"

namespace {

std::uint16_t u16_at(std::string_view rec, std::size_t off)
{
    return std::uint16_t(std::uint8_t(rec[off]) | std::uint8_t(rec[off + 1]) << 8);
}

node_entry decode_record(std::string_view rec)
{
    node_entry e;
    e.sysnum = u16_at(rec, 0);
    e.phone = record_text(rec, 2, 13);
    e.name = record_text(rec, 15, 40);
    e.group = std::uint8_t(rec[55]);
    e.forsys = u16_at(rec, 60);
    e.numhops = std::int16_t(u16_at(rec, 62));
    return e;
}

}  // namespace

node_list node_list::decode(std::string_view bytes)
{
    node_list l;
    const std::size_t n = std::min(bytes.size() / bbsdata_record_size, bbsdata_records_max);
    l.nodes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        l.nodes_.push_back(decode_record(bytes.substr(i * bbsdata_record_size, bbsdata_record_size)));
    // Stable, so the first record of a node stays in front of its repeats.
    std::stable_sort(l.nodes_.begin(), l.nodes_.end(),
                     [](const node_entry& a, const node_entry& b) { return a.sysnum < b.sysnum; });
    return l;
}

const node_entry* node_list::find(std::uint16_t sysnum) const
{
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), sysnum,
                               [](const node_entry& e, std::uint16_t n) { return e.sysnum < n; });
    return it != nodes_.end() && it->sysnum == sysnum ? &*it : nullptr;
}

node_list_read read_node_list(const std::string& host)
{
    node_list_read r;
    file f;
    if (!f.open_regular(host, O_RDONLY)) {
        if (errno == ENOENT || errno == ENOTDIR) return r;
        r.state = node_list_read::unreadable;
        r.why = std::strerror(errno);
        return r;
    }
    r.state = node_list_read::unreadable;
    const std::int64_t len = f.length();
    if (len < 0) {
        r.why = std::strerror(errno);
        return r;
    }
    if (std::uint64_t(len) > bbsdata_records_max * bbsdata_record_size) {
        r.why = "too large for a node list";
        return r;
    }
    std::string bytes(std::size_t(len), '\0');
    const std::int64_t got = f.read(bytes.data(), bytes.size());
    if (got < 0) {
        r.why = std::strerror(errno);
        return r;
    }
    bytes.resize(std::size_t(got));
    r.list = node_list::decode(bytes);
    r.state = node_list_read::ok;
    return r;
}
