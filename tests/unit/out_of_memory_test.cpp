// A key that runs out of memory inside the key loop: F5 onto a file whose compaction a
// crash interrupted, when finishing it finds no memory, and Alt-X. The program ends
// (kapsul_main catches out_of_memory_end) with exit code 1, and nothing is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "browse_run.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "interrupted.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "packet/buffer.h"
#include "packet/packet.h"
#include "store/compact.h"

namespace {

class reopen_oom : public browse_run {};

}  // namespace

TEST_F(reopen_oom, f5_whose_recovery_runs_out_of_memory_ends_the_program_and_writes_nothing)
{
    start(fixture::numbered(3));
    const std::string next = dir / "NEXT.TMP";
    const std::string bytes = interrupted_compaction(next);
    ASSERT_FALSE(bytes.empty()) << "no failed write left a journal";
    std::filesystem::rename(next, path);
    const std::vector<std::string> entries = fixture::dir_entries(dir.path());  // the file and its journal
    fail_buffer_after(1);
    EXPECT_THROW(press({console::key::f5}), out_of_memory_end);
    fail_buffer_after(0);
    EXPECT_TRUE(fixture::read_whole(path) == bytes);
    EXPECT_EQ(fixture::dir_entries(dir.path()), entries) << "the journal stays for the next run";
}

namespace {

// A headless terminal that calls on_key with each key it gives the program, before the
// program acts on it.
class hooked_terminal : public console::headless_terminal {
public:
    int read_key() override { return seen(headless_terminal::read_key()); }
    int read_key_within(int ms) override { return seen(headless_terminal::read_key_within(ms)); }
    std::function<void(int)> on_key;

private:
    int seen(int k)
    {
        if (on_key && k != console::key::none) on_key(k);
        return k;
    }
};

struct main_end {
    int code = -1;
    std::string out;        // standard output
    bool screen_up = true;  // the full screen still up at the end
};

// kapsul_main on path with keys, on the hooked terminal.
main_end run_main(const std::string& path, const std::vector<int>& keys, const std::function<void(int)>& on_key)
{
    console::headless_scope hs;
    hooked_terminal term;
    term.keys(keys);
    term.on_key = on_key;
    console::set_terminal(&term);
    std::string prog = "kapsul", name = path;
    char* argv[] = {prog.data(), name.data(), nullptr};
    main_end e;
    {
        fixture::stdout_capture cap;
        e.code = kapsul_main(2, argv);
        e.out = cap.text();
    }
    e.screen_up = term.is_up();
    console::set_terminal(&hs.term);
    fail_buffer_after(0);
    return e;
}

}  // namespace

// The same F5 through kapsul_main: the run ends with exit code 1 and the terminal given
// back, the new file and its journal as they were.
TEST(out_of_memory_main, f5_ends_the_run_with_exit_code_1_the_terminal_left_and_the_files_as_they_were)
{
    fixture::tempdir dir;
    const std::string path = dir / "TEST.NET";
    fixture::write_packets(path, fixture::numbered(3));
    const std::string next = dir / "NEXT.TMP";
    const std::string bytes = interrupted_compaction(next);
    ASSERT_FALSE(bytes.empty()) << "no failed write left a journal";
    std::vector<std::string> entries;
    const main_end e = run_main(path, {console::key::f5}, [&](int k) {
        if (k != console::key::f5) return;
        // The board replaced the file; its recovery finds no memory.
        std::filesystem::rename(next, path);
        entries = fixture::dir_entries(dir.path());
        fail_buffer_after(1);
    });
    EXPECT_EQ(e.code, 1);
    EXPECT_FALSE(e.screen_up);
    EXPECT_NE(e.out.find(out_of_memory_text), std::string::npos) << e.out;
    EXPECT_TRUE(fixture::read_whole(path) == bytes);
    EXPECT_EQ(fixture::dir_entries(dir.path()), entries) << "the journal stays for the next run";
}

// Alt-X out of memory halfway through a body: the run ends the same way, with no
// compaction of the packet Del marked before, and no part of the body in the target.
TEST(out_of_memory_main, alt_x_ends_the_run_the_same_way_and_leaves_no_part_of_the_body)
{
    fixture::tempdir dir;
    const std::string path = dir / "TEST.NET";
    std::vector<fixture::packet> ps = fixture::numbered(3);
    ps[1].body = std::string(20000, 'b');  // three pieces
    fixture::write_packets(path, ps);
    fixture::cwd_scope cd(dir.path());  // the name typed is short
    std::vector<int> keys = {console::key::del, 'y', console::key::down, console::key::alt_x};
    for (char c : std::string("OUT.TXT")) keys.push_back(c);
    keys.push_back(console::key::enter);
    std::string marked;
    const main_end e = run_main(path, keys, [&](int k) {
        if (k != console::key::alt_x) return;
        marked = fixture::read_whole(path);
        fail_buffer_after(2);  // the second piece
    });
    EXPECT_EQ(e.code, 1);
    EXPECT_FALSE(e.screen_up);
    EXPECT_NE(e.out.find(out_of_memory_text), std::string::npos) << e.out;
    EXPECT_NE(marked, fixture::bytes(ps)) << "Del marked packet 1";
    EXPECT_TRUE(fixture::read_whole(path) == marked) << "no compaction at the end";
    EXPECT_EQ(fixture::read_whole(dir / "OUT.TXT"), "");
}
