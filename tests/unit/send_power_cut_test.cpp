// Power cuts during a send (a move, a copy, a requeue, as Alt-M, Alt-C, Alt-R and the
// batch modes make them), through the model of what reaches the disk: the board appends
// to the source and the target without syncing, the send stops at one of its file calls
// (or runs to its end, its closing line said), the model drops what was not yet durable
// in each of its ways, the board appends again, and the next runs of either file (the
// source's first, or the target's) do what they find to do. Then a reader of its own
// checks the bytes: every selected packet in the source or in the target, never in both
// and never in neither (a copy: in the source, and in the target once or not at all);
// both files whole packets; the board's appends after the cut readable at their ends;
// nothing of KAPSUL's left beside them. The rules named are docs/DESIGN.md's, "What is
// flushed before what in a send".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "ops/selectactions.h"
#include "store/sendrecord.h"
#include "support/packet_reader.h"
#include "support/power_model.h"

namespace {

using testsupport::cut_choice;
using testsupport::cut_kind;

// copy_found: --copy, its packets found under the lock and copied as found.
enum class way { move, copy, requeue, copy_found };

struct send_cut_case {
    way what;
    cut_kind kind;
    std::uint64_t seed;
};

const char* way_name(way w)
{
    switch (w) {
    case way::move: return "move";
    case way::copy: return "copy";
    case way::requeue: return "requeue";
    case way::copy_found: return "copy_found";
    }
    return "";
}

std::string case_name(const ::testing::TestParamInfo<send_cut_case>& info)
{
    static const char* kinds[] = {"lost", "kept", "pages", "torn"};
    return std::string(way_name(info.param.what)) + "_" + kinds[int(info.param.kind)] + "_" +
           std::to_string(info.param.seed);
}

[[maybe_unused]] void PrintTo(const send_cut_case& c, std::ostream* os)
{
    *os << way_name(c.what) << ", " << describe(cut_choice{c.kind, c.seed});
}

using testsupport::marked_deleted;
using walked = testsupport::walked_file;

walked walk(const std::string& b) { return testsupport::walk_packets(b); }

std::string board_packets(std::uint64_t seed, int n)
{
    std::string all;
    for (int i = 1; i <= n; ++i) all += fixture::bytes(fixture::appended_packet(seed, std::uint64_t(i)));
    return all;
}

class send_power_cut : public ::testing::TestWithParam<send_cut_case> {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 18; ++i) {
            std::string body(std::size_t(i == 7 ? 70000 : (i * 733) % 5000), '\0');
            for (std::size_t k = 0; k < body.size(); ++k) body[k] = char((k * 13 + std::size_t(i)) & 0xFF);
            ps.push_back(fixture::email(std::uint16_t(100 + i), 10, 1, 20, body));
            // The packets not chosen have a minor type of their own: "type 2/0" finds the rest.
            if (i % 3 == 1) ps.back().h.minor_type = 5;
        }
        src_base = fixture::bytes(ps);
        tgt_base = board_packets(3, 2);
        std::int64_t at = 0;
        for (std::size_t i = 0; i < ps.size(); ++i) {
            fixture::packet p = ps[i];
            p.h.length = std::uint32_t(p.body.size());
            const std::string b = fixture::bytes(p);
            if (i % 3 != 1) {
                sel.add(at, p.h);
                chosen.push_back({at, b});
            } else {
                others.push_back({at, b});
            }
            at += std::int64_t(b.size());
        }
    }
    void TearDown() override { faults::clear(); }

    void sync_path(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
    }

    // Both files as the board left them, durable, and nothing else.
    void lay_files()
    {
        for (const std::string& name : fixture::dir_entries(dir.path())) ::unlink((dir / name).c_str());
        fixture::write_file(src, src_base);
        fixture::write_file(tgt, tgt_base);
        sync_path(src);
        sync_path(tgt);
        sync_path(dir.path());
    }

    action_outcome act(file& f)
    {
        const int fd = f.fd();
        const auto id = file_id_of(src);
        const packet_path target{"HOLD.NET", tgt, {}};
        switch (GetParam().what) {
        case way::copy_found:
            return copy_matching(f, parse_term("type 2/0"), match_context{}, target, *id, lock_wait::line);
        case way::move: return send_selected(fd, sel, board_kind::none, send_kind::move, target, *id, lock_wait::line);
        case way::copy: return send_selected(fd, sel, board_kind::none, send_kind::copy, target, *id, lock_wait::line);
        case way::requeue: return requeue_selected(fd, sel, board_kind::none, dir.path());
        }
        return {};
    }

    // The send stops at its n-th file call (0: never), after the board appended to both
    // files without syncing; then the power is cut as how says. The send's outcome.
    action_outcome run_and_cut(int n, const cut_choice& how, std::uint64_t board_seed)
    {
        testsupport::power_model model(dir.path());
        for (const std::string& path : {src, tgt}) {
            const std::string more = board_packets(board_seed + (path == src ? 0 : 1), 2);
            (path == src ? src_pre : tgt_pre) = more;
            const auto at = std::int64_t(fixture::read_whole(path).size());
            EXPECT_GE(fixture::board_append(path, more), 0.0);
            model.note_write(path, at, more);
        }
        action_outcome o;
        {
            fixture::stdout_capture cap;
            // Opened before the seam counts: the send's own calls are cut.
            file f;
            EXPECT_TRUE(f.open(src, O_RDWR));
            faults::clear();
            if (n > 0) faults::fail_all_from(n, EIO);
            o = act(f);
            f.close();
            faults::clear();
        }
        model.cut(how);
        return o;
    }

    // The next run on the file at path: what start-up and every batch mode do first.
    void next_run(const std::string& path, const std::string& what)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << what;
        if (send_pending(fd)) {
            const send_recovery r = recover_send(fd, path, board_kind::none, lock_wait::line);
            EXPECT_NE(r.what, send_recovery::failed) << what << ": " << r.line;
            EXPECT_NE(r.what, send_recovery::refused) << what << ": " << r.line;
        } else {
            sweep_pending_temps_beside(fd);
        }
        ::close(fd);
    }

    // The files the packets may have gone to.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> t;
        for (const std::string& name : fixture::dir_entries(dir.path()))
            if (name == "HOLD.NET" ||
                (name.rfind("pkapsul", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".net"))
                t.push_back(dir / name);
        return t;
    }

    void check(const std::string& what, bool done, const std::string& src_after, const std::string& tgt_after)
    {
        const std::string s = fixture::read_whole(src);
        EXPECT_TRUE(testsupport::whole_but_a_torn_append(s, walk(s), src_base, src_pre)) << what << ": the source";
        EXPECT_EQ(s.substr(s.size() - std::min(s.size(), src_after.size())), src_after)
            << what << ": the board's appends to the source after the cut";
        std::vector<std::string> in_targets;
        for (const std::string& t : targets()) {
            const std::string b = fixture::read_whole(t);
            const walked w = walk(b);
            EXPECT_TRUE(t == tgt ? testsupport::whole_but_a_torn_append(b, w, tgt_base, tgt_pre) : w.whole)
                << what << ": " << t << " ends in a torn packet";
            for (const std::string& p : w.packets)
                if (!marked_deleted(p)) in_targets.push_back(p);
            if (t == tgt) {
                EXPECT_EQ(b.compare(0, tgt_base.size(), tgt_base), 0)
                    << what << ": the target's packets before, " << b.size() << " bytes of " << tgt_base.size();
                EXPECT_EQ(b.substr(b.size() - std::min(b.size(), tgt_after.size())), tgt_after)
                    << what << ": the board's appends to the target after the cut";
            }
        }
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const auto& [at, bytes] = chosen[i];
            const bool here = s.compare(std::size_t(at), bytes.size(), bytes) == 0;
            long there = 0;
            for (const std::string& p : in_targets) there += p == bytes;
            const std::string which = what + ", packet " + std::to_string(i + 1);
            if (GetParam().what == way::copy || GetParam().what == way::copy_found) {
                EXPECT_TRUE(here) << which << ": a copy's source";
                EXPECT_LE(there, 1) << which;
            } else {
                EXPECT_EQ(long(here) + there, 1) << which << (here ? ": in both" : ": in neither");
            }
            if (done) {
                EXPECT_EQ(there, 1) << which << ": said done, not in the target";
            }
        }
        for (const auto& [at, bytes] : others)
            EXPECT_EQ(s.compare(std::size_t(at), bytes.size(), bytes), 0) << what << ": a packet not selected";
        for (const std::string& name : fixture::dir_entries(dir.path()))
            EXPECT_EQ(name.find(".kapsul"), std::string::npos) << what << ": " << name << " left behind";
        char buf[256];
        for (const std::string& path : {src, tgt})
            EXPECT_LT(::getxattr(path.c_str(), send_pointer_attr, buf, sizeof buf), 0)
                << what << ": a pointer on " << path;
    }

    // The file calls of a whole send.
    int calls_of()
    {
        lay_files();
        fixture::stdout_capture cap;
        file f;
        EXPECT_TRUE(f.open(src, O_RDWR));
        faults::clear();
        act(f);
        f.close();
        const int n = faults::calls_all();
        faults::clear();
        return n;
    }

    fixture::tempdir dir;
    std::string src = dir / "DEAD.NET";
    std::string tgt = dir / "HOLD.NET";
    std::vector<fixture::packet> ps;
    std::string src_base, tgt_base;
    std::string src_pre, tgt_pre;  // the board's unsynced appends before the send
    selection sel;
    std::vector<std::pair<std::int64_t, std::string>> chosen, others;
};

}  // namespace

// Rules S1 to S7: a cut at every call of a send and once after its end, then the next
// runs of both files in either order.
TEST_P(send_power_cut, at_any_call_and_after_the_end_rules_S1_to_S7)
{
    const int calls = calls_of();
    ASSERT_GT(calls, 10);
    int undone = 0, finished = 0;
    for (int n = 1; n <= calls + 1; ++n) {
        const bool to_the_end = n > calls;
        const cut_choice how{GetParam().kind, GetParam().seed * 100003 + std::uint64_t(n)};
        const std::string what = std::string(way_name(GetParam().what)) + ", cut at call " + std::to_string(n) +
                                 " of " + std::to_string(calls) + ", " + describe(how);
        lay_files();
        const action_outcome o = run_and_cut(to_the_end ? 0 : n, how, std::uint64_t(n) * 10);
        if (to_the_end) {
            EXPECT_TRUE(o.error_text.empty()) << what << ": " << o.error_text;
        }
        const bool said_done = o.error_text.empty() && !o.done.empty();
        const std::string src_after = board_packets(std::uint64_t(n) * 10 + 5, 1);
        const std::string tgt_after = n % 4 == 0 ? std::string() : board_packets(std::uint64_t(n) * 10 + 6, 2);
        EXPECT_GE(fixture::board_append(src, src_after), 0.0);
        if (!tgt_after.empty()) {
            EXPECT_GE(fixture::board_append(tgt, tgt_after), 0.0);
        }
        const bool source_first = GetParam().what == way::requeue || n % 2 == 0;
        const std::string was = fixture::read_whole(src);
        next_run(source_first ? src : tgt, what);
        next_run(source_first ? tgt : src, what);
        const std::string now = fixture::read_whole(src);
        undone += now == was && !said_done;
        finished += now != was;
        check(what, said_done, src_after, tgt_after);
    }
    EXPECT_GT(undone + finished, 0);
}

INSTANTIATE_TEST_SUITE_P(
    model, send_power_cut,
    ::testing::Values(send_cut_case{way::move, cut_kind::lost, 1}, send_cut_case{way::move, cut_kind::kept, 1},
                      send_cut_case{way::move, cut_kind::pages, 1}, send_cut_case{way::move, cut_kind::pages, 2},
                      send_cut_case{way::move, cut_kind::torn, 1}, send_cut_case{way::copy, cut_kind::lost, 1},
                      send_cut_case{way::copy, cut_kind::kept, 1}, send_cut_case{way::copy, cut_kind::pages, 1},
                      send_cut_case{way::copy, cut_kind::torn, 1}, send_cut_case{way::requeue, cut_kind::lost, 1},
                      send_cut_case{way::requeue, cut_kind::kept, 1}, send_cut_case{way::requeue, cut_kind::pages, 1},
                      send_cut_case{way::requeue, cut_kind::pages, 2}, send_cut_case{way::requeue, cut_kind::torn, 1},
                      send_cut_case{way::copy_found, cut_kind::lost, 1},
                      send_cut_case{way::copy_found, cut_kind::kept, 1},
                      send_cut_case{way::copy_found, cut_kind::pages, 1},
                      send_cut_case{way::copy_found, cut_kind::torn, 1}),
    case_name);
