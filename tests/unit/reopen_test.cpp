// F5 onto a file whose compaction a crash interrupted, when finishing it runs out of
// memory: the program ends (kapsul_main catches out_of_memory_end), nothing is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browse_run.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "packet/buffer.h"
#include "packet/packet.h"
#include "store/compact.h"

namespace {

// A file of 40 packets, every third marked, whose compaction stopped after its first
// change: its journal lies beside it. Empty when no failed write left one.
std::string interrupted_compaction(const fixture::tempdir& dir, const std::string& path)
{
    std::vector<fixture::packet> ps =
        fixture::numbered(40, [](int i) { return std::string(std::size_t(50 + i), 'x'); });
    for (std::size_t i = 0; i < ps.size(); i += 3) ps[i].h.main_type = deleted_marker;
    for (int n = 1; n < 200; ++n) {
        fixture::write_file(path, fixture::bytes(ps));
        faults::fail_nth(faults::write, n, EIO);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const compact_result r = compact_file("NEXT.NET", fd, {});
        ::close(fd);
        faults::clear();
        if (!r.ok && fixture::dir_entries(dir.path()).size() > 2) return fixture::read_whole(path);
        for (const std::string& e : fixture::dir_entries(dir.path()))
            if (e.rfind(".kapsul-", 0) == 0) std::filesystem::remove(dir / e);
    }
    return "";
}

class reopen_oom : public browse_run {};

}  // namespace

TEST_F(reopen_oom, f5_whose_recovery_runs_out_of_memory_ends_the_program_and_writes_nothing)
{
    start(fixture::numbered(3));
    const std::string next = dir / "NEXT.TMP";
    const std::string bytes = interrupted_compaction(dir, next);
    ASSERT_FALSE(bytes.empty()) << "no failed write left a journal";
    std::filesystem::rename(next, path);
    const std::vector<std::string> entries = fixture::dir_entries(dir.path());  // the file and its journal
    fail_buffer_after(1);
    EXPECT_THROW(press({console::key::f5}), out_of_memory_end);
    fail_buffer_after(0);
    EXPECT_TRUE(fixture::read_whole(path) == bytes);
    EXPECT_EQ(fixture::dir_entries(dir.path()), entries) << "the journal stays for the next run";
}
