// The record of a send as the next run finds it: one KAPSUL may not trust, or one damaged
// after a pointer named it, is refused and left as it is, never acted on nor removed, and
// --discard-journal's way out removes it; the sweep of hidden pending files takes only
// the user's own that no run holds and no record names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "io/file.h"
#include "ops/selectactions.h"
#include "store/sendrecord.h"

namespace {

// Stages a move that stops just before its first mark, then checks what the next run makes of the
// record left behind. The fixture lays a source of six packets and a target of one in a temporary
// directory, and keeps the source open in fd, which the sends, the recovery and the discard are
// all given. A test calls leave_a_dead_move first, then damages the record or leaves it whole,
// then runs recovery and compares the bytes of both files. Tests that need several tries call
// TearDown and SetUp by hand inside their loops, so both must work repeatedly on the same
// directory. The sweep test uses only the source's inode number and lays its own hidden files.
class send_record_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each body is 100 bytes behind a 24-byte header, so packets start at 0, 124, 248, 372 and
        // so on; leave_a_dead_move relies on the 124.
        ps = fixture::numbered(6, [](int i) { return std::string(100, char('a' + i)); });
        fixture::write_packets(src, ps);
        fixture::write_file(tgt, fixture::bytes(fixture::email(1, 2, 3, 4, "first")));
        // Each try afresh: a pointer that an earlier try left on a file goes with it.
        for (const std::string& p : {src, tgt}) ::removexattr(p.c_str(), send_pointer_attr);
        fd = ::open(src.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        // The record's name comes from the source's inode number, so it can be worked out only
        // once the source exists.
        record = dir / send_record_name(st.st_ino);
    }
    void TearDown() override
    {
        faults::clear();
        if (fd >= 0) ::close(fd);
        // Keeps a repeated TearDown from closing the same descriptor number twice.
        fd = -1;
    }

    // A move of packets 2 and 4 that died once the target held them whole: its record
    // says so, and no mark was made.
    void leave_a_dead_move()
    {
        selection sel;
        std::int64_t at = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            fixture::packet p = ps[i];
            // The selection needs the real body length in the header, so it is set here from the
            // body before the header is added.
            p.h.length = std::uint32_t(p.body.size());
            if (i == 1 || i == 3) sel.add(at, p.h);
            at += std::int64_t(fixture::bytes(p).size());
        }
        const packet_path target{"HOLD.NET", tgt, {}};
        int marks_at = 0;
        // Packet 2 is the first one selected, so the first write to the source at offset 124 is
        // its mark. The call count at that moment becomes the point where the second move is
        // stopped; the marks_at == 0 test keeps a later write there from replacing it.
        faults::observe([&](const faults::call_effect& e) {
            if (e.what == faults::effect::write && e.fd == fd && marks_at == 0 && e.off == 124)
                marks_at = faults::calls_all();
        });
        {
            // The calls of a whole move, to find the first mark's.
            const std::string before_src = fixture::read_whole(src), before_tgt = fixture::read_whole(tgt);
            faults::clear();
            send_selected(fd, sel, board_kind::none, send_kind::move, target, *file_id_of(src), lock_wait::line);
            faults::observe(nullptr);
            // Both files go back to their bytes from before the trial move, so the second move
            // makes the same calls up to marks_at.
            fixture::write_file(src, before_src);
            fixture::write_file(tgt, before_tgt);
        }
        ASSERT_GT(marks_at, 0);
        faults::clear();
        // Failing this call and all later ones, rather than one alone, also stops the send from
        // tidying up after itself, as a dead process could not.
        faults::fail_all_from(marks_at, EIO);
        send_selected(fd, sel, board_kind::none, send_kind::move, target, *file_id_of(src), lock_wait::line);
        faults::clear();
        ASSERT_EQ(::access(record.c_str(), F_OK), 0) << "no record left";
    }

    // Declared before the paths because their initializers use it.
    fixture::tempdir dir;
    std::string src = dir / "DEAD.NET", tgt = dir / "HOLD.NET", record;
    std::vector<fixture::packet> ps;
    int fd = -1;
};

bool has_pointer(const std::string& path)
{
    // A result of 0 still counts as present, since an attribute may be empty; a failed call reads
    // as no pointer.
    char buf[512];
    return ::getxattr(path.c_str(), send_pointer_attr, buf, sizeof buf) >= 0;
}

}  // namespace

TEST_F(send_record_test, a_record_of_another_user_or_damaged_after_its_pointer_is_refused_and_kept)
{
    struct damage {
        const char* what;
        void (*make)(const std::string& record);
        bool needs_root;
    } damages[] = {
        {"another user's", [](const std::string& r) { ASSERT_EQ(::chown(r.c_str(), 4321, 4321), 0); }, true},
        {"writable by the group", [](const std::string& r) { ASSERT_EQ(::chmod(r.c_str(), 0660), 0); }, false},
        {"a flipped bit in its header",
         [](const std::string& r) {
             std::string b = fixture::read_whole(r);
             // Flips one bit and leaves the length alone, so the record's size gives nothing away.
             b[40] = char(b[40] ^ 4);
             fixture::write_file(r, b);
         },
         false},
        {"emptied", [](const std::string& r) { fixture::write_file(r, ""); }, false},
        {"its packet list cut short", [](const std::string& r) { ASSERT_EQ(::truncate(r.c_str(), 8192 + 8), 0); },
         false},
    };
    for (const damage& d : damages) {
        if (d.needs_root && ::geteuid() != 0) {
            std::printf("[ skipped  ] %s: needs root to give a file to another user\n", d.what);
            continue;
        }
        // Closes the descriptor of the previous try, or of the framework's own SetUp on the first
        // pass, before SetUp opens a new one.
        TearDown();
        SetUp();
        leave_a_dead_move();
        d.make(record);
        // Taken after the damage, so the later comparison shows that the refusal left even the
        // damaged record as it was.
        const std::string src_then = fixture::read_whole(src), tgt_then = fixture::read_whole(tgt),
                          record_then = fixture::read_whole(record);
        const send_recovery r = recover_send(fd, "DEAD.NET", board_kind::none, lock_wait::line);
        EXPECT_EQ(r.what, send_recovery::refused) << d.what << ": " << r.line;
        EXPECT_FALSE(r.read_only.empty()) << d.what;
        EXPECT_NE(r.line.find("--discard-journal"), std::string::npos) << d.what << ": " << r.line;
        EXPECT_EQ(fixture::read_whole(src), src_then) << d.what;
        EXPECT_EQ(fixture::read_whole(tgt), tgt_then) << d.what;
        EXPECT_EQ(fixture::read_whole(record), record_then) << d.what;
        // A send from the file is refused too while the record stands.
        EXPECT_TRUE(send_pending(fd)) << d.what;
        // The sysop's way out: the record and the pointer go, the files stay.
        std::string removed;
        EXPECT_TRUE(discard_send_record(fd, removed)) << d.what;
        EXPECT_EQ(removed, record) << d.what;
        EXPECT_NE(::access(record.c_str(), F_OK), 0) << d.what;
        EXPECT_FALSE(has_pointer(src)) << d.what;
        EXPECT_EQ(fixture::read_whole(src), src_then) << d.what;
    }
}

TEST_F(send_record_test, a_whole_record_is_finished_from_either_file)
{
    // The marks belong in the source in both passes; starting from the target, recovery has to
    // find its way back to that other file.
    for (const bool from_target : {false, true}) {
        TearDown();
        SetUp();
        leave_a_dead_move();
        // The dead move had already put both packets here, so finishing it must add nothing; a
        // second append would show up as a difference.
        const std::string target_then = fixture::read_whole(tgt);
        const int tfd = ::open(tgt.c_str(), O_RDWR | O_CLOEXEC);
        const send_recovery r = recover_send(from_target ? tfd : fd, from_target ? "HOLD.NET" : "DEAD.NET",
                                             board_kind::none, lock_wait::line);
        ::close(tfd);
        EXPECT_EQ(r.what, send_recovery::finished) << from_target << ": " << r.line;
        EXPECT_NE(r.line.find("2 packets marked"), std::string::npos) << r.line;
        const std::string now = fixture::read_whole(src);
        std::int64_t at = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            fixture::packet p = ps[i];
            p.h.length = std::uint32_t(p.body.size());
            // Marking changes no packet's length, so offsets worked out from the original packets
            // still land on headers: packet 2 at 124, packet 4 at 372.
            const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(now.data() + at));
            EXPECT_EQ(is_deleted(h, board_kind::none), i == 1 || i == 3) << from_target << ", packet " << i + 1;
            at += std::int64_t(fixture::bytes(p).size());
        }
        EXPECT_EQ(fixture::read_whole(tgt), target_then) << "the target holds them whole already";
        EXPECT_NE(::access(record.c_str(), F_OK), 0);
        EXPECT_FALSE(has_pointer(src));
        EXPECT_FALSE(has_pointer(tgt));
    }
}

TEST_F(send_record_test, the_sweep_takes_only_the_users_own_hidden_files_that_nothing_holds_or_names)
{
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const std::string prefix = pending_temp_prefix(st.st_ino);
    // Four cases: a leftover that may go, one held by a lock, one given to another user, and one
    // under a different source number that a record covers.
    const std::string left = dir / (prefix + "aaaaaa"), held = dir / (prefix + "bbbbbb"),
                      others = dir / (prefix + "cccccc"), named = dir / (pending_temp_prefix(777) + "dddddd");
    for (const std::string& p : {left, held, others, named}) fixture::write_file(p, "half a packet");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(others.c_str(), 4321, 4321), 0);
    }
    // The record is empty, yet its hidden file must still survive the sweep.
    fixture::write_file(dir / ".kapsul-777.send", "");  // a record of source 777 names its file
    // A flock belongs to the open file description, so this lock conflicts with one tried through
    // another open even within the same process, and can play the part of a live run.
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Without root the chown is skipped, so the "cccccc" file is still the user's own and goes
    // too: 2 removed instead of 1. The holder must stay open until after this call, as closing it
    // drops the lock.
    EXPECT_EQ(sweep_pending_temps(dir.path()), root ? 1 : 2);
    ::close(holder);
    EXPECT_NE(::access(left.c_str(), F_OK), 0) << "a crashed run's own hidden file stays";
    EXPECT_EQ(::access(held.c_str(), F_OK), 0) << "the hidden file a live run holds went";
    EXPECT_EQ(::access(named.c_str(), F_OK), 0) << "the hidden file a record names went";
    if (root) {
        EXPECT_EQ(::access(others.c_str(), F_OK), 0) << "another user's hidden file went";
    }
}
