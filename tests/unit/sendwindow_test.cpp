// Acting on a selection a window of the file at a time: packets close together read in
// one call and their marks written in one, whatever the layout, with the bytes on disk
// exactly those of a packet-by-packet send; packets changed before or during the action;
// a mark write that fails in the middle of a move or a Del.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "io/file.h"
#include "ops/selectactions.h"
#include "store/sendpackets.h"
#include "store/sendrecord.h"

namespace {

class send_window : public ::testing::Test {
protected:
    void TearDown() override
    {
        faults::observe(nullptr);
        faults::clear();
    }

    // n packets of body bytes each; those whose number (from 0) chosen() picks are selected.
    void lay(int n, std::size_t body, const std::function<bool(int)>& chosen)
    {
        ps = fixture::numbered(n, [body](int i) { return std::string(body, char('a' + i % 26)); });
        fixture::write_packets(source_path, ps);
        ASSERT_TRUE(source.open(source_path, O_RDWR));
        sel.clear();
        picked.clear();
        std::int64_t at = 0;
        for (int i = 0; i < n; ++i) {
            fixture::packet p = ps[std::size_t(i)];
            p.h.length = std::uint32_t(p.body.size());
            ps[std::size_t(i)] = p;
            if (chosen(i)) {
                sel.add(at, p.h);
                picked.push_back(i);
            }
            at += std::int64_t(fixture::bytes(p).size());
        }
    }
    // The source as it should be with the packets numbered in marked given the mark.
    std::string source_with_marks(const std::vector<int>& marked) const
    {
        std::string out;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            fixture::packet p = ps[i];
            if (std::find(marked.begin(), marked.end(), int(i)) != marked.end())
                p.h = with_deleted_mark(p.h, board_kind::none);
            out += fixture::bytes(p);
        }
        return out;
    }
    std::string bytes_of(const std::vector<int>& which) const
    {
        std::string out;
        for (int i : which) out += fixture::bytes(ps[std::size_t(i)]);
        return out;
    }
    action_outcome move()
    {
        return send_selected(source.fd(), sel, board_kind::none, send_kind::move, target, *source.id(),
                             lock_wait::line);
    }
    // Counts the writes into the source while f runs.
    int source_writes(const std::function<void()>& f)
    {
        int n = 0;
        const int fd = source.fd();
        faults::observe([&](const faults::call_effect& e) {
            if (e.what == faults::effect::write && e.fd == fd) ++n;
        });
        f();
        faults::observe(nullptr);
        return n;
    }

    fixture::tempdir dir;
    std::string source_path = dir / "DEAD.NET";
    std::string target_path = dir / "OUT.NET";
    packet_path target{"OUT.NET", target_path, {}};
    std::vector<fixture::packet> ps;
    std::vector<int> picked;
    file source;
    selection sel;
};

// Each layout moved: the target gets the selected packets byte for byte and in order,
// the source their marks; packets near each other cost a read a window and a write a
// window for the marks, packets far apart a read and a write each.
TEST_F(send_window, a_move_reads_and_marks_packets_near_each_other_together_in_any_layout)
{
    struct layout {
        const char* name;
        int n;
        std::size_t body;
        int every;        // every n-th packet selected
        int max_reads;    // reads of the whole move, -1: not bounded here
        int mark_writes;  // writes into the source
    };
    const layout cases[] = {
        // 600 headers alone, side by side: one window, one write of all the marks.
        {"adjacent headers", 600, 0, 1, 30, 1},
        // Every third of 600 small packets: the gaps are read through, the marks share pages.
        {"scattered small", 600, 100, 3, 30, 1},
        // 400 packets of 1 KiB, all: more than a window, so two of each.
        {"across windows", 400, 1000, 1, 40, 2},
        // Every other packet of 20 KB: a read a header, the body's rest read alone, a write a mark.
        {"far apart", 40, 20000, 2, -1, 20},
    };
    for (const layout& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(target_path.c_str());
        source.close();
        lay(c.n, c.body, [&](int i) { return i % c.every == 0; });
        faults::clear();
        action_outcome o;
        const int writes = source_writes([&] { o = move(); });
        const int reads = faults::calls(faults::read);
        ASSERT_TRUE(o.error_text.empty()) << o.error_text;
        EXPECT_EQ(o.done.size(), picked.size());
        EXPECT_EQ(o.marked, picked.size());
        EXPECT_EQ(fixture::read_whole(target_path), bytes_of(picked));
        EXPECT_EQ(fixture::read_whole(source_path), source_with_marks(picked));
        EXPECT_EQ(writes, c.mark_writes);
        if (c.max_reads >= 0) {
            EXPECT_LE(reads, c.max_reads);
        }
    }
}

// Packets changed since they were selected are left out, whether their header changed or
// a selected start lies inside another selected packet; a packet changed by another
// program during the send (after the first look) stops it with nothing sent or marked.
TEST_F(send_window, packets_changed_before_or_during_the_send_are_never_sent)
{
    lay(30, 50, [](int i) { return i % 2 == 0; });
    const std::int64_t size = 24 + 50;
    // Packet 4's header is changed; a "packet" is selected inside packet 10's body.
    {
        fixture::packet changed = ps[4];
        changed.h.touser = 77;
        const header_bytes raw = encode_header(changed.h);
        ASSERT_EQ(::pwrite(source.fd(), raw.data(), raw.size(), 4 * size), 24);
        const header_bytes inside = encode_header(ps[11].h);
        ASSERT_EQ(::pwrite(source.fd(), inside.data(), inside.size(), 10 * size + 24 + 10), 24);
        sel.add(10 * size + 24 + 10, ps[11].h);
    }
    action_outcome o = move();
    ASSERT_TRUE(o.error_text.empty()) << o.error_text;
    std::vector<int> sent;
    for (int i : picked)
        if (i != 4) sent.push_back(i);
    EXPECT_EQ(o.done.size(), sent.size());
    EXPECT_EQ(o.changed, 2);
    std::string want_out = bytes_of(sent);
    // Packet 10, the fifth sent, went with the header planted in its body.
    ASSERT_EQ(sent[4], 10);
    want_out.replace(std::size_t(4 * size + 24 + 10), 24,
                     std::string(reinterpret_cast<const char*>(encode_header(ps[11].h).data()), 24));
    EXPECT_EQ(fixture::read_whole(target_path), want_out);
    EXPECT_TRUE(closing_line(o).ends_with("2 left out: 2 changed")) << closing_line(o);

    // During the send: once the room in the target is made, another program changes
    // packet 20 of a new selection.
    ::unlink(target_path.c_str());
    source.close();
    lay(30, 50, [](int i) { return i % 2 == 0; });
    const std::string before = fixture::read_whole(source_path);
    bool changed = false;
    const int fd = source.fd();
    faults::observe([&](const faults::call_effect& e) {
        if (changed || e.what != faults::effect::write || e.fd == fd) return;
        if (e.off == 0 && e.len == 24) {  // the filler over the target's room
            changed = true;
            fixture::packet p = ps[20];
            p.h.touser = 99;
            const header_bytes raw = encode_header(p.h);
            ASSERT_EQ(::pwrite(fd, raw.data(), raw.size(), 20 * size), 24);
        }
    });
    o = move();
    faults::observe(nullptr);
    ASSERT_TRUE(changed);
    EXPECT_EQ(o.error, ESTALE);
    EXPECT_TRUE(o.done.empty());
    EXPECT_EQ(fixture::read_whole(target_path), "");
    std::string want = before;
    fixture::packet p = ps[20];
    p.h.touser = 99;
    want.replace(std::size_t(20 * size), std::size_t(size), fixture::bytes(p));
    EXPECT_EQ(fixture::read_whole(source_path), want) << "nothing marked";
    EXPECT_FALSE(send_pending(fd)) << "the record is gone";
}

// A mark write failing in the middle: a move keeps its record, says how many are still
// unmarked, and the next run marks exactly the rest; a Del says how many it marked.
TEST_F(send_window, a_mark_write_failing_in_the_middle_leaves_the_rest_for_the_record_or_unmarked)
{
    // Packets of 9000 bytes: each mark in a page of its own, so a write each.
    lay(12, 9000, [](int) { return true; });
    const std::string before = fixture::read_whole(source_path);
    // The call number of the fifth mark's write, from a whole move.
    int fifth = 0, seen = 0;
    {
        const int fd = source.fd();
        faults::clear();
        faults::observe([&](const faults::call_effect& e) {
            if (e.what == faults::effect::write && e.fd == fd && ++seen == 5) fifth = faults::calls(faults::write);
        });
        move();
        faults::observe(nullptr);
        ASSERT_GT(fifth, 0);
        ::unlink(target_path.c_str());
        fixture::write_file(source_path, before);
    }
    faults::clear();
    faults::fail_nth(faults::write, fifth, EIO);
    const action_outcome o = move();
    faults::clear();
    EXPECT_EQ(o.done.size(), 12u);
    EXPECT_EQ(o.marked, 4u);
    EXPECT_EQ(o.error, EIO);
    EXPECT_NE(closing_line(o).find("8 still here, not marked"), std::string::npos) << closing_line(o);
    EXPECT_EQ(fixture::read_whole(source_path), source_with_marks({0, 1, 2, 3}));
    EXPECT_EQ(fixture::read_whole(target_path), before);
    ASSERT_TRUE(send_pending(source.fd())) << "the record stays for the next run";
    const send_recovery r = recover_send(source.fd(), "DEAD.NET", board_kind::none, lock_wait::line);
    EXPECT_EQ(r.what, send_recovery::finished) << r.line;
    EXPECT_NE(r.line.find("8 packets marked"), std::string::npos) << r.line;
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[std::size_t(i)] = i;
    EXPECT_EQ(fixture::read_whole(source_path), source_with_marks(all));
    EXPECT_EQ(fixture::read_whole(target_path), before);
    EXPECT_FALSE(send_pending(source.fd()));

    // Del: the second mark's write fails, the first is marked and said so.
    fixture::write_file(source_path, before);
    int second = 0;
    seen = 0;
    {
        const int fd = source.fd();
        faults::clear();
        faults::observe([&](const faults::call_effect& e) {
            if (e.what == faults::effect::write && e.fd == fd && ++seen == 2) second = faults::calls(faults::write);
        });
        mark_selected(source.fd(), sel, board_kind::none);
        faults::observe(nullptr);
        ASSERT_GT(second, 0);
        fixture::write_file(source_path, before);
    }
    faults::clear();
    faults::fail_nth(faults::write, second, EIO);
    const action_outcome d = mark_selected(source.fd(), sel, board_kind::none);
    faults::clear();
    EXPECT_EQ(d.marked, 1u);
    EXPECT_EQ(d.done.size(), 1u);
    EXPECT_EQ(d.types_before, std::vector<std::uint16_t>{ps[0].h.main_type});
    EXPECT_EQ(d.error_text, "Error: unable to mark the packets deleted");
    EXPECT_EQ(fixture::read_whole(source_path), source_with_marks({0}));
}

}  // namespace
