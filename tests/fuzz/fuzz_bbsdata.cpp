// The node list reader over arbitrary bytes: the records decoded directly, and the same
// bytes read back from a file. Whatever the bytes, every node of a whole record is found
// with its first record's fields, a node no record has is not, and the file gives what
// the bytes give.
#include <set>
#include <string>

#include "config/bbsdata.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"

namespace {

std::uint16_t u16_at(const std::string& s, std::size_t off)
{
    return std::uint16_t(std::uint8_t(s[off]) | std::uint8_t(s[off + 1]) << 8);
}

std::string text_at(const std::string& s, std::size_t off, std::size_t width)
{
    std::string t = s.substr(off, width);
    return t.substr(0, t.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const node_list l = node_list::decode(bytes);
    const std::size_t whole = size / bbsdata_record_size;
    fuzz::check(l.size() == whole, "one entry a whole record");

    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::size_t at = i * bbsdata_record_size;
        const std::uint16_t sysnum = u16_at(bytes, at);
        const node_entry* e = l.find(sysnum);
        fuzz::check(e != nullptr && e->sysnum == sysnum, "a listed node is found");
        if (!seen.insert(sysnum).second) continue;  // a repeat: the first record counts
        fuzz::check(e->name == text_at(bytes, at + 15, 40), "the name of its first record");
        fuzz::check(e->phone == text_at(bytes, at + 2, 13), "the phone of its first record");
        fuzz::check(e->forsys == u16_at(bytes, at + 60), "the route of its first record");
        fuzz::check(e->numhops == std::int16_t(u16_at(bytes, at + 62)), "the hops of its first record");
    }
    // Nodes no record names, next to the ones that are there.
    for (std::uint16_t n : seen)
        for (std::uint16_t m : {std::uint16_t(n + 1), std::uint16_t(n - 1)})
            if (!seen.count(m)) fuzz::check(l.find(m) == nullptr, "a node no record names");
    if (seen.empty()) fuzz::check(l.find(0) == nullptr && l.find(65535) == nullptr, "nothing in an empty list");

    static const std::string path = fuzz::scratch_file("bbsdata.net");
    fixture::write_file(path, bytes);
    const node_list_read r = read_node_list(path);
    fuzz::check(r.state == node_list_read::ok && r.why.empty(), "a small regular file reads");
    fuzz::check(r.list.size() == l.size(), "the file gives what the bytes give");
    for (std::uint16_t n : seen) fuzz::check(r.list.find(n) && r.list.find(n)->name == l.find(n)->name, "same entries");
    return 0;
}
