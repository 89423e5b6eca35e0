// A packet file whose compaction a failed write stopped after its first change, its
// journal beside it: what the next run, or F5, finishes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "packet/packet.h"
#include "store/compact.h"

// Writes 40 packets to path, every third marked, and compacts it until a failed write
// leaves a journal in path's directory. The file's bytes then, or empty when no failed
// write left one.
inline std::string interrupted_compaction(const std::string& path)
{
    const std::string dir = std::filesystem::path(path).parent_path();
    std::vector<fixture::packet> ps =
        fixture::numbered(40, [](int i) { return std::string(std::size_t(50 + i), 'x'); });
    for (std::size_t i = 0; i < ps.size(); i += 3) ps[i].h.main_type = deleted_marker;
    for (int n = 1; n < 200; ++n) {
        fixture::write_file(path, fixture::bytes(ps));
        const std::size_t before = fixture::dir_entries(dir).size();
        faults::fail_nth(faults::write, n, EIO);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const compact_result r = compact_file(std::filesystem::path(path).filename(), fd, {});
        ::close(fd);
        faults::clear();
        if (!r.ok && fixture::dir_entries(dir).size() > before) return fixture::read_whole(path);
        for (const std::string& e : fixture::dir_entries(dir))
            if (e.rfind(".kapsul-", 0) == 0) std::filesystem::remove(std::filesystem::path(dir) / e);
    }
    return "";
}
