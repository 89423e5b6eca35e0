// Sending packets to another file: appending as the board does while the board removes
// or replaces the target, a failed write taken back, and the pending file that a reader
// listing p*.net never sees half written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "io/file.h"
#include "ops/selectactions.h"
#include "store/sendpackets.h"

namespace {

class send_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ps = fixture::numbered(6, [this](int i) { return std::string(body_size, char('a' + i)); });
        fixture::write_packets(source_path, ps);
        ASSERT_TRUE(source.open(source_path, O_RDWR));
        sel.clear();
        std::int64_t at = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            fixture::packet p = ps[i];
            p.h.length = std::uint32_t(p.body.size());
            if (i % 2 == 1) sel.add(at, p.h);  // packets 2, 4 and 6
            at += std::int64_t(fixture::bytes(p).size());
        }
        checked_selection check(source.fd(), sel, true);
        ASSERT_EQ(check.finish().good, 3);
        sent = fixture::bytes(ps[1]) + fixture::bytes(ps[3]) + fixture::bytes(ps[5]);
    }
    void TearDown() override { faults::clear(); }

    send_result append(lock_wait how = lock_wait::line)
    {
        checked_selection chosen(source.fd(), sel, true);
        send_result r = append_packets(source.fd(), chosen, target_path, "OUT.NET", how, *source.id());
        EXPECT_TRUE(finish_send(source.fd(), r, false));
        return r;
    }
    send_result pending()
    {
        checked_selection chosen(source.fd(), sel, true);
        send_result r = write_pending(source.fd(), chosen, dir.path());
        EXPECT_TRUE(finish_send(source.fd(), r, false));
        return r;
    }
    // Runs the append while the board holds the target locked; during the wait, change()
    // acts on the target's name, then the board lets go.
    send_result append_while_board_holds(const std::function<void()>& change)
    {
        fixture::board_flock board(target_path);
        EXPECT_TRUE(board.held());
        send_result r;
        std::thread t([&] { r = append(); });
        // Past the lock's grace, into the blocking wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        change();
        board.release();
        t.join();
        return r;
    }

    std::size_t body_size = 40;
    // Declared before the two paths, because their initializers use it and members are initialized
    // in declaration order.
    fixture::tempdir dir;
    std::string source_path = dir / "DEAD.NET";
    std::string target_path = dir / "OUT.NET";
    std::vector<fixture::packet> ps;
    file source;
    selection sel;
    std::string sent;
};

TEST_F(send_test, an_append_goes_to_the_end_of_the_target_whole_and_in_order)
{
    const std::string before = fixture::bytes(fixture::email(1, 2, 3, 4, "first"));
    fixture::write_file(target_path, before);
    const send_result r = append();
    ASSERT_TRUE(r.ok) << r.failed;
    // The count covers only what was appended, not the packet already there.
    EXPECT_EQ(r.bytes, std::int64_t(sent.size()));
    EXPECT_EQ(fixture::read_whole(target_path), before + sent);
    EXPECT_EQ(fixture::read_whole(source_path), fixture::bytes(ps)) << "the source is the caller's to mark";
}

TEST_F(send_test, a_target_removed_while_the_lock_is_awaited_is_created_again)
{
    fixture::write_file(target_path, "tossed");
    const send_result r = append_while_board_holds([&] { ASSERT_EQ(::unlink(target_path.c_str()), 0); });
    ASSERT_TRUE(r.ok) << r.failed;
    // The old content went with the unlinked file, so the new one holds the sent packets and
    // nothing else.
    EXPECT_EQ(fixture::read_whole(target_path), sent);
}

TEST_F(send_test, a_target_replaced_while_the_lock_is_awaited_gets_the_packets_in_the_new_file)
{
    fixture::write_file(target_path, "old");
    const std::string fresh = fixture::bytes(fixture::email(9, 9, 9, 9, "new file"));
    const send_result r = append_while_board_holds([&] {
        fixture::write_file(dir / "new.tmp", fresh);
        // The rename puts a different file under the name in one step, while the waiting append
        // still has the old one.
        ASSERT_EQ(std::rename((dir / "new.tmp").c_str(), target_path.c_str()), 0);
    });
    ASSERT_TRUE(r.ok) << r.failed;
    EXPECT_EQ(fixture::read_whole(target_path), fresh + sent);
}

TEST_F(send_test, a_failed_write_or_flush_leaves_the_target_as_it_was)
{
    // Bodies larger than the copy's buffer: the second write fails after the first went in.
    body_size = 600000;
    SetUp();
    const std::string before = fixture::bytes(fixture::email(1, 2, 3, 4, "first"));
    for (faults::op o : {faults::write, faults::fsync}) {
        fixture::write_file(target_path, before);
        // Write 2 fails with part of the data already in the target; fsync 1 fails with all of it
        // written. Both must be cut back to before.
        faults::fail_nth(o, o == faults::write ? 2 : 1, ENOSPC);
        const send_result r = append();
        faults::clear();
        EXPECT_FALSE(r.ok) << faults::op_name(o);
        EXPECT_EQ(r.error, ENOSPC);
        EXPECT_EQ(fixture::read_whole(target_path), before) << faults::op_name(o);
    }
}

// Each packet is checked as the copy reaches it: with packets larger than the copy's
// buffer, the check of a packet comes after the target was first written. A packet
// changed meanwhile is left out; a call that fails anywhere leaves the packets in the
// source, or in the target too, never half in the target nor marked and not sent.
TEST_F(send_test, a_move_checks_as_it_copies_and_a_failure_anywhere_sends_all_or_none)
{
    body_size = (1 << 20) + 4096;
    SetUp();
    const std::string before = fixture::bytes(fixture::email(1, 2, 3, 4, "first"));
    const std::int64_t size = std::int64_t(fixture::bytes(ps[0]).size());
    fixture::packet changed = ps[3];
    changed.h.touser = 77;
    const std::string source_bytes =
        fixture::bytes(ps).replace(std::size_t(3 * size), std::size_t(size), fixture::bytes(changed));
    const std::string moved = fixture::bytes(ps[1]) + fixture::bytes(ps[5]);
    const packet_path target{"OUT.NET", target_path, {}};
    // Each try starts afresh: a record that a failed try left for the next run goes too.
    auto reset = [&] {
        for (const std::string& name : fixture::dir_entries(dir.path()))
            if (name.size() > 5 && name.substr(name.size() - 5) == ".send") ::unlink((dir / name).c_str());
        ::removexattr(source_path.c_str(), send_pointer_attr);
        ::removexattr(target_path.c_str(), send_pointer_attr);
        fixture::write_file(target_path, before);
        ASSERT_EQ(::pwrite(source.fd(), source_bytes.data(), source_bytes.size(), 0), ssize_t(source_bytes.size()));
    };
    auto marked = [&](const std::string& now, int i) {
        return is_deleted(decode_header(reinterpret_cast<const std::uint8_t*>(now.data()) + i * size),
                          board_kind::none);
    };
    for (faults::op o : {faults::open, faults::read, faults::write, faults::fsync, faults::lock}) {
        for (int n = 1;; ++n) {
            reset();
            faults::fail_nth(o, n, EIO);
            const action_outcome r = send_selected(source.fd(), sel, board_kind::none, send_kind::move, target,
                                                   *source.id(), lock_wait::line);
            const bool hit = faults::injected() > 0;
            faults::clear();
            const std::string out = fixture::read_whole(target_path);
            const std::string now = fixture::read_whole(source_path);
            const std::string at = std::string(faults::op_name(o)) + " " + std::to_string(n);
            if (out == before) {
                EXPECT_TRUE(hit) << at;
                EXPECT_FALSE(r.error_text.empty()) << at;
                EXPECT_TRUE(r.done.empty()) << at;
                EXPECT_EQ(now, source_bytes) << at << ": marked, not sent";
            } else {
                ASSERT_EQ(out, before + moved) << at << ": the target holds part of the packets";
                EXPECT_EQ(r.done.size(), 2u) << at;
                EXPECT_EQ(r.changed, 1) << at;
                // The marks are the first of those sent: packet 2, then packet 6.
                for (std::size_t m = 0; m < 2; ++m)
                    EXPECT_EQ(marked(now, m == 0 ? 1 : 5), m < r.marked) << at << ", mark " << m + 1;
                EXPECT_FALSE(marked(now, 3)) << at << ": the changed packet";
            }
            if (!hit) {
                EXPECT_EQ(out, before + moved) << at;
                EXPECT_EQ(r.marked, 2u) << at;
                EXPECT_EQ(closing_line(r), "Moved 2 packets to OUT.NET; 1 left out: 1 changed") << at;
                break;
            }
        }
    }
}

// A move that died at any of its calls (its record left for the next run), then another
// move of the same packets into the same target: the one before is finished or taken back
// first, so each packet ends once in the target, the target whole, the source marked.
TEST_F(send_test, a_send_into_a_target_that_a_dead_send_left_finishes_or_takes_back_that_one_first)
{
    const std::string before = fixture::bytes(fixture::email(1, 2, 3, 4, "first"));
    const packet_path target{"OUT.NET", target_path, {}};
    auto move = [&] {
        return send_selected(source.fd(), sel, board_kind::none, send_kind::move, target, *source.id(),
                             lock_wait::line);
    };
    fixture::write_file(target_path, before);
    faults::clear();
    move();
    const int calls = faults::calls_all();
    for (int n = 1; n <= calls; ++n) {
        const std::string at = "died at call " + std::to_string(n);
        for (const std::string& name : fixture::dir_entries(dir.path()))
            if (name.rfind(".kapsul-", 0) == 0) ::unlink((dir / name).c_str());
        ::removexattr(source_path.c_str(), send_pointer_attr);
        ASSERT_EQ(::pwrite(source.fd(), fixture::bytes(ps).data(), fixture::bytes(ps).size(), 0),
                  ssize_t(fixture::bytes(ps).size()));
        ::unlink(target_path.c_str());
        fixture::write_file(target_path, before);
        faults::clear();
        faults::fail_all_from(n, EIO);
        move();
        faults::clear();
        const action_outcome again = move();
        const std::string out = fixture::read_whole(target_path);
        EXPECT_EQ(out.compare(0, before.size(), before), 0) << at;
        // The target: its packet, then at most a packet marked deleted over a send taken
        // back, then the three packets once.
        const std::string tail = out.substr(before.size());
        const bool once =
            tail == sent ||
            (tail.size() > sent.size() && tail.substr(tail.size() - sent.size()) == sent &&
             is_deleted(decode_header(reinterpret_cast<const std::uint8_t*>(tail.data())), board_kind::none) &&
             packet_size(decode_header(reinterpret_cast<const std::uint8_t*>(tail.data()))) ==
                 tail.size() - sent.size());
        EXPECT_TRUE(once) << at << ": " << tail.size() << " bytes after the target's own";
        const std::string now = fixture::read_whole(source_path);
        for (int i : {1, 3, 5}) {
            const std::int64_t at_i = std::int64_t(fixture::bytes(ps).find(fixture::bytes(ps[std::size_t(i)])));
            EXPECT_TRUE(
                is_deleted(decode_header(reinterpret_cast<const std::uint8_t*>(now.data() + at_i)), board_kind::none))
                << at << ", packet " << i + 1;
        }
        EXPECT_TRUE(again.error_text.empty()) << at << ": " << again.error_text;
    }
}

TEST_F(send_test, the_packet_file_itself_is_refused)
{
    target_path = source_path;
    const send_result r = append();
    EXPECT_FALSE(r.ok);
    // Appending here would make the source grow while it is being read.
    EXPECT_EQ(fixture::read_whole(source_path), fixture::bytes(ps));
}

TEST_F(send_test, a_reader_listing_pending_files_never_sees_one_half_written)
{
    // Bodies of a few megabytes, so each file takes many writes.
    body_size = 3 << 20;
    SetUp();
    std::atomic<bool> done{false};
    std::atomic<long> looks{0};
    // Filled by the reader thread alone and read after the join, so it needs no lock.
    std::vector<std::string> wrong;
    std::thread reader([&] {
        while (!done) {
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = e.path().filename();
                // The length test keeps size() - 4 from wrapping around; DEAD.NET fails the match
                // on its first letter.
                if (name.size() < 5 || name[0] != 'p' || name.substr(name.size() - 4) != ".net") continue;
                ++looks;
                const std::string got = fixture::read_whole(e.path());
                if (got != sent) wrong.push_back(name + ": " + std::to_string(got.size()) + " bytes");
            }
        }
    });
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        const send_result r = pending();
        // Not ASSERT_: returning while the reader is still joinable would end the whole program.
        EXPECT_TRUE(r.ok) << r.failed;
        names.push_back(r.name);
    }
    done = true;
    reader.join();
    // front() is evaluated only when the check fails, so it is not called on an empty vector.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    // Without a single look at a pending file, the empty list above would prove nothing.
    EXPECT_GT(looks.load(), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(names[std::size_t(i)], "pkapsul" + std::to_string(i + 1) + ".net");
    for (const std::string& name : fixture::dir_entries(dir.path()))
        EXPECT_EQ(name.find("kapsul-pending"), std::string::npos) << "a temporary file left behind";
}

TEST_F(send_test, a_pending_file_can_be_read_as_the_packet_file_can)
{
    // Run as root, the packet file belongs to the board's user: so does the pending file.
    if (::geteuid() == 0) {
        ASSERT_EQ(::fchown(source.fd(), 4321, 4322), 0);
    }
    for (mode_t mode : {mode_t(0644), mode_t(0660), mode_t(0600)}) {
        ASSERT_EQ(::fchmod(source.fd(), mode), 0);
        const send_result r = pending();
        ASSERT_TRUE(r.ok) << r.failed;
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() + "/" + r.name).c_str(), &st), 0);
        // The mask drops the file type bits. Mode 0660 shows whether the mode is set explicitly:
        // under a umask of 022, creation alone would give 0640.
        EXPECT_EQ(st.st_mode & 07777, mode) << r.name;
        struct stat src {};
        ASSERT_EQ(::fstat(source.fd(), &src), 0);
        EXPECT_EQ(st.st_uid, src.st_uid);
        EXPECT_EQ(st.st_gid, src.st_gid);
    }
}

}  // namespace

// Packets found under the lock go in runs of neighbours, each copied in large reads (a
// header across the end of one read included); one the file's end cuts short is left
// out, and a run that no longer ends where its last packet does is refused whole.
TEST(send_runs, packets_found_under_the_lock_are_copied_run_by_run)
{
    fixture::tempdir dir;
    const std::string src = dir / "DEAD.NET", out = dir / "OUT.NET";
    // The second packet's header begins 10 bytes before the end of the first 1 MiB read.
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, std::string((1 << 20) - 10 - 24, 'a'))};
    for (int i = 0; i < 5; ++i) ps.push_back(fixture::email(std::uint16_t(10 + i), 2, 3, 4, std::string(30 + i, 'b')));
    std::vector<std::int64_t> at;
    std::int64_t end = 0;
    for (auto& p : ps) {
        p.h.length = std::uint32_t(p.body.size());
        at.push_back(end);
        end += std::int64_t(fixture::bytes(p).size());
    }
    std::string laid = fixture::bytes(ps);
    laid.resize(laid.size() - 5);  // the last one cut short
    fixture::write_file(src, laid);
    file f;
    ASSERT_TRUE(f.open(src, O_RDWR));
    auto found = [&] {
        packet_runs runs(f.length());
        for (std::size_t i : {0, 1, 2, 4, 5}) runs.add(at[i], ps[i].h);
        return runs;
    };
    const packet_runs runs = found();
    ASSERT_EQ(runs.runs().size(), 2u);
    EXPECT_EQ(runs.counts().good, 4);
    EXPECT_EQ(runs.counts().changed, 1);
    send_result r = append_packets(f.fd(), runs, out, "OUT.NET", lock_wait::line, *f.id());
    ASSERT_TRUE(r.ok) << r.failed;
    EXPECT_TRUE(finish_send(f.fd(), r, false));
    EXPECT_EQ(r.sent, (std::vector<std::int64_t>{at[0], at[1], at[2], at[4]}));
    const std::string copied =
        fixture::bytes(ps[0]) + fixture::bytes(ps[1]) + fixture::bytes(ps[2]) + fixture::bytes(ps[4]);
    EXPECT_EQ(fixture::read_whole(out), copied);

    // Another program ignoring the lock grows the second packet after the walk.
    const packet_runs stale = found();
    net_header_rec longer = ps[1].h;
    longer.length += 1;
    const header_bytes grown = encode_header(longer);
    ASSERT_EQ(::pwrite(f.fd(), grown.data(), grown.size(), off_t(at[1])), std::int64_t(header_size));
    r = append_packets(f.fd(), stale, out, "OUT.NET", lock_wait::line, *f.id());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ESTALE);
    EXPECT_EQ(fixture::read_whole(out), copied) << "the target as it was";
}
