/*
 * Decodes contact.net into records sorted by node number, so that find can search by halves.
 * read_contacts passes on the state and reason of the file read, and fills the list only when the
 * state is ok; otherwise it stays empty.
 */
#include "config/contact.h"

#include <algorithm>
#include <utility>

#include "config/boardfile.h"
#include "config/records.h"

namespace {

// Needs a whole record from decode. Three 16-bit fields and seven 32-bit ones fill it without a
// gap: 6 + 28 = 34 bytes.
contact_entry decode_record(std::string_view rec)
{
    contact_entry e;
    e.sysnum = record_u16(rec, 0);
    e.contacts = record_u16(rec, 2);
    e.failures = record_u16(rec, 4);
    e.first_contact = record_u32(rec, 6);
    e.last_contact = record_u32(rec, 10);
    e.last_contact_sent = record_u32(rec, 14);
    e.last_try = record_u32(rec, 18);
    e.bytes_received = record_u32(rec, 22);
    e.bytes_sent = record_u32(rec, 26);
    e.bytes_waiting = record_u32(rec, 30);
    return e;
}

}  // namespace

contact_list contact_list::decode(std::string_view bytes)
{
    contact_list l;
    // Whole records only: 100 bytes give 2, and the last 32 are dropped.
    const std::size_t n = std::min(bytes.size() / contact_record_size, contact_records_max);
    l.entries_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        l.entries_.push_back(decode_record(bytes.substr(i * contact_record_size, contact_record_size)));
    // Stable, so the first record of a node stays in front of its repeats.
    std::stable_sort(l.entries_.begin(), l.entries_.end(),
                     [](const contact_entry& a, const contact_entry& b) { return a.sysnum < b.sysnum; });
    return l;
}

const contact_entry* contact_list::find(std::uint16_t sysnum) const
{
    // Relies on the order decode leaves. Among repeats lower_bound stops at the foremost, which
    // the stable sort kept as the file's first.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), sysnum,
                               [](const contact_entry& e, std::uint16_t n) { return e.sysnum < n; });
    return it != entries_.end() && it->sysnum == sysnum ? &*it : nullptr;
}

contact_read read_contacts(const std::string& host)
{
    board_file_read f =
        read_board_file(host, contact_records_max * contact_record_size, "too large for a contact list");
    contact_read r;
    // The cast below goes by number, so a state added to one enum must be added to the other at
    // the same place.
    static_assert(int(contact_read::unreadable) == int(board_file_read::unreadable));
    r.state = contact_read::state_t(f.state);
    r.why = std::move(f.why);
    if (f.state == board_file_read::ok) r.list = contact_list::decode(f.bytes);
    return r;
}
