// Power cuts during a compaction, through the model of what reaches the disk: at every
// file call the program stops, the model drops what was not yet durable (in each of its
// ways), and the next run must give exactly the kept packets in order, then what the
// board appended and made durable, and no journal. The rules named are those of
// docs/DESIGN.md, "What is flushed before what".
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "store/compact.h"
#include "support/power_model.h"
#include "support/small_rounds.h"

namespace {

using testsupport::cut_choice;
using testsupport::cut_kind;

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, std::uint16_t main_type = 2)
{
    std::string b(body, '\0');
    for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 31 + fromuser) & 0xFF);
    return fixture::email(fromuser, 10, 1, 20, b, main_type);
}

using fixture::kept_bytes;

// The board's packets, n of them, drawn from seed.
std::string board_packets(std::uint64_t seed, int n)
{
    std::string all;
    for (int i = 1; i <= n; ++i) all += fixture::bytes(fixture::appended_packet(seed, std::uint64_t(i)));
    return all;
}

struct layout {
    const char* name;
    std::vector<fixture::packet> ps;
    std::vector<std::size_t> listed = {};  // packets handed to the compaction to remove, unmarked
    // The listed packets are dropped by a filter as the walk reaches them (--delete), not
    // by a list in the journal: a cut keeps those it had not reached.
    bool filtered = false;
};

// Where each listed packet starts.
std::vector<std::int64_t> listed_offsets(const layout& l)
{
    std::vector<std::int64_t> out;
    std::int64_t at = 0;
    for (std::size_t i = 0, k = 0; i < l.ps.size(); ++i) {
        if (k < l.listed.size() && l.listed[k] == i) {
            out.push_back(at);
            ++k;
        }
        at += std::int64_t(fixture::bytes(l.ps[i]).size());
    }
    return out;
}

// What a compaction given the list keeps: neither marked nor listed among the first
// reached packets (all of them by default).
std::string kept_without_listed(const layout& l, std::size_t reached = SIZE_MAX)
{
    std::string out;
    for (std::size_t i = 0; i < l.ps.size(); ++i)
        if (!is_deleted(l.ps[i].h, board_kind::none) &&
            !(i < reached && std::binary_search(l.listed.begin(), l.listed.end(), i)))
            out += fixture::bytes(l.ps[i]);
    return out;
}

// The same packets, every other marked one unmarked and listed instead, and with every
// > 0 each every-th packet listed too: the list and the marks decide together.
layout listed(layout l, const char* name, std::size_t every)
{
    l.name = name;
    bool turn = true;
    for (std::size_t i = 0; i < l.ps.size(); ++i) {
        fixture::packet& p = l.ps[i];
        if (is_deleted(p.h, board_kind::none)) {
            if (turn) {
                p.h.main_type = 2;
                l.listed.push_back(i);
            }
            turn = !turn;
        } else if (every > 0 && i % every == 3) {
            l.listed.push_back(i);
        }
    }
    return l;
}

// Only the first packet marked: every round goes through the journal.
layout journalled()
{
    layout l{"journalled", {pkt(1, 3000, deleted_marker)}};
    for (int i = 0; i < 40; ++i) l.ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 131 % 9000)));
    return l;
}

// A large packet marked early: direct rounds, capped; a small stale tail at the end.
layout direct()
{
    layout l{"direct", {pkt(1, 10), pkt(2, 200000, deleted_marker)}};
    for (int i = 0; i < 30; ++i) l.ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 977 % 20000)));
    l.ps.push_back(pkt(3, 700, deleted_marker));
    return l;
}

// Packets dropped only at the end: no move, only the cut.
layout cut_only()
{
    layout l{"cut_only", {}};
    for (int i = 0; i < 20; ++i) l.ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 331 % 3000)));
    l.ps.push_back(pkt(4, 90000, deleted_marker));
    return l;
}

layout listed_journalled() { return listed(journalled(), "listed_journalled", 9); }
// Only the large packet listed: each more packet dropped early makes the rounds many.
layout listed_direct() { return listed(direct(), "listed_direct", 0); }
layout listed_cut_only() { return listed(cut_only(), "listed_cut_only", 7); }

layout filtered(layout l, const char* name)
{
    l.name = name;
    l.filtered = true;
    return l;
}
layout filtered_journalled() { return filtered(listed_journalled(), "filtered_journalled"); }
layout filtered_direct() { return filtered(listed_direct(), "filtered_direct"); }
layout filtered_cut_only() { return filtered(listed_cut_only(), "filtered_cut_only"); }

using testsupport::small_rounds;

struct cut_case {
    layout (*make)();
    cut_kind kind;
    std::uint64_t seed;
};

std::string case_name(const ::testing::TestParamInfo<cut_case>& info)
{
    static const char* kinds[] = {"lost", "kept", "pages", "torn"};
    return std::string(info.param.make().name) + "_" + kinds[int(info.param.kind)] + "_" +
           std::to_string(info.param.seed);
}

[[maybe_unused]] void PrintTo(const cut_case& c, std::ostream* os)
{
    *os << c.make().name << ", " << describe(cut_choice{c.kind, c.seed});
}

class power_cut : public ::testing::TestWithParam<cut_case> {
protected:
    void SetUp() override
    {
        saved = round_limits();
        round_limits() = small_rounds();
        l = GetParam().make();
        base = fixture::bytes(l.ps);
        pre = board_packets(7, 6);
        const std::vector<std::int64_t> offsets = listed_offsets(l);
        if (l.filtered)
            filter = [offsets](std::int64_t pos, const walked_header&, bool) {
                return std::binary_search(offsets.begin(), offsets.end(), pos);
            };
        else remove = offsets;
        done = kept_without_listed(l) + pre;
    }
    void TearDown() override
    {
        round_limits() = saved;
        faults::clear();
    }

    std::string journal_path() const
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return dir / (".kapsul-" + std::to_string(st.st_ino) + ".journal");
    }
    bool has_journal() const { return ::access(journal_path().c_str(), F_OK) == 0; }

    // The packet file as the board leaves it: base durable, pre appended and not synced.
    void lay_file()
    {
        ::unlink(journal_path().c_str());
        fixture::write_file(path, base);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
    }

    // A run of kind stops at its n-th file call (0: never) and the power is cut as how says.
    void run_and_cut(bool compaction, int n, const cut_choice& how, const std::string& board_unsynced)
    {
        testsupport::power_model model(dir.path());
        if (!board_unsynced.empty()) {
            const std::int64_t at = std::int64_t(fixture::read_whole(path).size());
            ASSERT_GE(fixture::board_append(path, board_unsynced), 0.0);
            model.note_write(path, at, board_unsynced);
        }
        {
            fixture::stdout_capture cap;
            faults::clear();
            if (n > 0) faults::fail_all_from(n, EIO);
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (compaction) compact_file("TEST.NET", fd, {}, board_kind::none, remove, filter);
            else recover_compaction("TEST.NET", fd);
            ::close(fd);
            faults::clear();
        }
        model.cut(how);
    }

    // What `kapsul --compact` does after the power comes back.
    void rerun(const std::string& what)
    {
        fixture::stdout_capture cap;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const recovery_result r = recover_compaction("TEST.NET", fd);
        say_compaction_report(r.said);
        EXPECT_NE(r.what, recovery::failed) << what << cap.text();
        const compact_result c = compact_file("TEST.NET", fd, {});
        say_compaction_report(c.said);
        EXPECT_TRUE(c.ok) << what << cap.text();
        ::close(fd);
    }

    // File calls of a whole run of kind from the state on disk now (which it changes).
    int calls_of(bool compaction)
    {
        fixture::stdout_capture cap;
        faults::clear();
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (compaction) compact_file("TEST.NET", fd, {}, board_kind::none, remove, filter);
        else recover_compaction("TEST.NET", fd);
        ::close(fd);
        const int n = faults::calls_all();
        faults::clear();
        return n;
    }

    // The file after the cut, d, decides what may come out: the compaction's result when it
    // had begun (the board's appends were made durable before: rule 1), or, when it had not
    // reached the disk at all, the file as the cut left it, compacted by its marks alone
    // (the listed packets stay: nothing recorded that they were to go). A filter's drops
    // stop where the cut stopped it: the packets it had reached went, the rest stay.
    bool acceptable(const std::string& now, const std::string& d, const std::string& after) const
    {
        if (now == done + after) return true;
        if (l.filtered)
            for (std::size_t reached = 0; reached < l.ps.size(); ++reached)
                if (now == kept_without_listed(l, reached) + pre + after) return true;
        return d.compare(0, base.size(), base) == 0 && now == kept_bytes(l.ps) + d.substr(base.size()) + after;
    }

    move_limits saved;
    layout l;
    std::vector<std::int64_t> remove;
    compact_filter filter;
    std::string base, pre, done;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
};

cut_choice choice(cut_kind kind, std::uint64_t seed, int n)
{
    return cut_choice{kind, seed * 100003 + std::uint64_t(n)};
}

}  // namespace

// Rules 1, 3, 4, 5 and 6: a cut at any call of a compaction, the board appending before
// (unsynced) and after (synced).
TEST_P(power_cut, at_any_call_of_a_compaction_rules_1_3_4_5_6)
{
    lay_file();
    const int calls = [&] {
        fixture::board_append(path, pre);
        return calls_of(true);
    }();
    ASSERT_GT(calls, 10);
    int journals = 0;
    for (int n = 1; n <= calls + 1; ++n) {
        const cut_choice how = choice(GetParam().kind, GetParam().seed, n);
        const std::string what = std::string(l.name) + ", cut at call " + std::to_string(n) + ", " + describe(how);
        lay_file();
        run_and_cut(true, n > calls ? 0 : n, how, pre);
        const std::string d = fixture::read_whole(path);
        journals += has_journal();
        const std::string after = board_packets(std::uint64_t(n) + 100, n % 3);
        ASSERT_GE(fixture::board_append(path, after), 0.0);
        rerun(what);
        EXPECT_TRUE(acceptable(fixture::read_whole(path), d, after)) << what;
        EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what;
    }
    if (GetParam().kind != cut_kind::lost) {
        EXPECT_GT(journals, 0);
    }
}

// Rule 2 and the rules again for a recovery: the compaction was cut with a journal left;
// the board appends without syncing; the recovery is cut at any of its calls (the board's
// unsynced bytes lost, or kept), and once for each compaction cut the recovery of that
// recovery at any of its calls; the next run finishes.
TEST_P(power_cut, at_any_call_of_a_recovery_rules_2_3_4_5)
{
    lay_file();
    fixture::board_append(path, pre);
    const int calls = calls_of(true);
    int recoveries = 0, deeper = 0;
    // Every sixth cut point of the compaction (another for each seed), so that each
    // recovery's calls can all be cut.
    for (int n = 1 + int(GetParam().seed % 6); n <= calls; n += 6) {
        const cut_choice first = choice(GetParam().kind, GetParam().seed, n);
        lay_file();
        run_and_cut(true, n, first, pre);
        if (!has_journal()) continue;
        const std::string file_then = fixture::read_whole(path), journal_then = fixture::read_whole(journal_path());
        const std::string board1 = board_packets(std::uint64_t(n) + 200, 2);
        auto restore = [&] {
            fixture::write_file(path, file_then);
            fixture::write_file(journal_path(), journal_then);
        };
        fixture::board_append(path, board1);
        const int rcalls = calls_of(false);
        // The board's unsynced bytes may be lost only with a cut that lost them; a journal
        // whose first record never reached the disk leaves the file as the cut did.
        auto fits = [&](const std::string& now, bool board1_may_be_lost, const std::string& later) {
            return now == done + board1 + later || (board1_may_be_lost && now == done + later) ||
                   acceptable(now, file_then, board1 + later) ||
                   (board1_may_be_lost && acceptable(now, file_then, later));
        };
        for (int m = 1; m <= rcalls; ++m) {
            const cut_choice second{m % 2 ? cut_kind::lost : cut_kind::kept, std::uint64_t(m)};
            const std::string what = std::string(l.name) + ", compaction cut at " + std::to_string(n) + " (" +
                                     describe(first) + "), recovery cut at " + std::to_string(m) + " (" +
                                     describe(second) + ")";
            restore();
            run_and_cut(false, m, second, board1);
            // Once for each compaction cut, the recovery of that recovery is cut at every call too.
            if (m == rcalls / 2 && has_journal()) {
                const std::string file2 = fixture::read_whole(path), journal2 = fixture::read_whole(journal_path());
                const int rcalls2 = calls_of(false);
                for (int k = 1; k <= rcalls2; ++k) {
                    const cut_choice third{k % 2 ? cut_kind::kept : cut_kind::lost, std::uint64_t(k)};
                    fixture::write_file(path, file2);
                    fixture::write_file(journal_path(), journal2);
                    run_and_cut(false, k, third, "");
                    const std::string board3 = board_packets(std::uint64_t(n * 1000 + m) * 100 + std::uint64_t(k), 1);
                    ASSERT_GE(fixture::board_append(path, board3), 0.0);
                    const std::string what3 =
                        what + ", its recovery cut at " + std::to_string(k) + " (" + describe(third) + ")";
                    rerun(what3);
                    EXPECT_TRUE(fits(fixture::read_whole(path), second.kind == cut_kind::lost, board3)) << what3;
                    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what3;
                    ++deeper;
                }
                fixture::write_file(path, file2);
                fixture::write_file(journal_path(), journal2);
            }
            const std::string board2 = board_packets(std::uint64_t(n * 1000 + m), 1);
            ASSERT_GE(fixture::board_append(path, board2), 0.0);
            rerun(what);
            EXPECT_TRUE(fits(fixture::read_whole(path), second.kind == cut_kind::lost, board2)) << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what;
            ++recoveries;
        }
    }
    if (GetParam().kind != cut_kind::lost) {
        EXPECT_GT(recoveries, 0);
        EXPECT_GT(deeper, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    model, power_cut,
    ::testing::Values(cut_case{journalled, cut_kind::lost, 1}, cut_case{journalled, cut_kind::kept, 1},
                      cut_case{journalled, cut_kind::pages, 1}, cut_case{journalled, cut_kind::pages, 2},
                      cut_case{journalled, cut_kind::torn, 1}, cut_case{journalled, cut_kind::torn, 2},
                      cut_case{direct, cut_kind::lost, 1}, cut_case{direct, cut_kind::kept, 1},
                      cut_case{direct, cut_kind::pages, 1}, cut_case{direct, cut_kind::pages, 2},
                      cut_case{direct, cut_kind::torn, 1}, cut_case{direct, cut_kind::torn, 2},
                      cut_case{cut_only, cut_kind::lost, 1}, cut_case{cut_only, cut_kind::kept, 1},
                      cut_case{cut_only, cut_kind::pages, 1}, cut_case{cut_only, cut_kind::pages, 2},
                      cut_case{cut_only, cut_kind::pages, 3}, cut_case{cut_only, cut_kind::torn, 1},
                      cut_case{listed_journalled, cut_kind::lost, 1}, cut_case{listed_journalled, cut_kind::kept, 1},
                      cut_case{listed_journalled, cut_kind::pages, 1}, cut_case{listed_journalled, cut_kind::torn, 1},
                      cut_case{listed_direct, cut_kind::lost, 1}, cut_case{listed_direct, cut_kind::kept, 1},
                      cut_case{listed_direct, cut_kind::pages, 1}, cut_case{listed_direct, cut_kind::torn, 1},
                      cut_case{listed_cut_only, cut_kind::kept, 1}, cut_case{listed_cut_only, cut_kind::pages, 1},
                      cut_case{listed_cut_only, cut_kind::torn, 1}, cut_case{filtered_journalled, cut_kind::lost, 1},
                      cut_case{filtered_journalled, cut_kind::kept, 1},
                      cut_case{filtered_journalled, cut_kind::pages, 1},
                      cut_case{filtered_journalled, cut_kind::torn, 1}, cut_case{filtered_direct, cut_kind::lost, 1},
                      cut_case{filtered_direct, cut_kind::kept, 1}, cut_case{filtered_direct, cut_kind::pages, 1},
                      cut_case{filtered_direct, cut_kind::torn, 1}, cut_case{filtered_cut_only, cut_kind::kept, 1},
                      cut_case{filtered_cut_only, cut_kind::pages, 1}, cut_case{filtered_cut_only, cut_kind::torn, 1}),
    case_name);

namespace {

// The call number of the compaction's truncation, from a whole run on the file at path.
int truncation_call(const std::string& path)
{
    int at = 0;
    faults::clear();
    faults::observe([&at](const faults::call_effect& e) {
        if (e.what == faults::effect::truncate && at == 0) at = faults::calls_all();
    });
    {
        fixture::stdout_capture cap;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_file("TEST.NET", fd, {});
        ::close(fd);
    }
    faults::observe(nullptr);
    faults::clear();
    return at;
}

}  // namespace

// Rule 4: every state a power cut can leave between the truncation and its flush, with and
// without the board's appends: the old length with the rest of x's page (or 64 KiB block)
// zeroed, whole or in torn sectors, or untouched; the new length. "Not yet cut" and "cut,
// then the board appended" (even the very bytes cut off) are told apart in every one.
TEST(power_cut_evidence, every_state_between_the_truncation_and_its_flush_rule_4)
{
    fixture::tempdir dir;
    const std::string path = dir / "TEST.NET";
    struct layout {
        const char* what;
        std::vector<fixture::packet> ps;
    } layouts[] = {
        {"a short tail",
         {pkt(1, 300), pkt(2, 500, deleted_marker), pkt(3, 700), pkt(4, 9000), pkt(5, 200, deleted_marker)}},
        {"a long tail", {pkt(1, 300), pkt(2, 500, deleted_marker), pkt(3, 7000), pkt(5, 150000, deleted_marker)}},
    };
    enum class state { zero_page, zero_block, torn_page, untouched, cut };
    const state states[] = {state::zero_page, state::zero_block, state::torn_page, state::untouched, state::cut};
    for (const auto& l : layouts) {
        const std::string before = fixture::bytes(l.ps), kept = kept_bytes(l.ps);
        const std::int64_t x = std::int64_t(kept.size());
        fixture::write_file(path, before);
        const int n = truncation_call(path);
        ASSERT_GT(n, 0) << l.what;
        for (state st : states) {
            for (int appends = 0; appends < 3; ++appends) {
                const std::string what =
                    std::string(l.what) + ", state " + std::to_string(int(st)) + ", appends " + std::to_string(appends);
                fixture::write_file(path, before);
                {
                    fixture::stdout_capture cap;
                    faults::fail_all_from(n, EIO);
                    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    compact_file("TEST.NET", fd, {});
                    ::close(fd);
                    faults::clear();
                }
                std::string file = fixture::read_whole(path);
                ASSERT_EQ(file.size(), before.size()) << what;
                auto zero = [&](std::int64_t from, std::int64_t to, std::int64_t step) {
                    for (std::int64_t at = from; at < std::min<std::int64_t>(to, std::int64_t(file.size())); at += step)
                        for (std::int64_t i = at; i < std::min<std::int64_t>({at + 512, to, std::int64_t(file.size())});
                             ++i)
                            file[std::size_t(i)] = '\0';
                };
                const std::int64_t page_end = (x + 4095) / 4096 * 4096, block_end = (x + 65535) / 65536 * 65536;
                if (st == state::zero_page) zero(x, page_end, 512);
                if (st == state::zero_block) zero(x, block_end, 512);
                if (st == state::torn_page) zero(x - x % 512 + 512, page_end, 1024);
                if (st == state::cut) file.resize(std::size_t(x));
                fixture::write_file(path, file);
                // The board's appends: none, new packets, or the very bytes the cut takes off.
                const std::string extra = appends == 0   ? std::string()
                                          : appends == 1 ? board_packets(9, 3)
                                                         : before.substr(std::size_t(x));
                if (!extra.empty()) {
                    ASSERT_GE(fixture::board_append(path, extra), 0.0) << what;
                }
                {
                    fixture::stdout_capture cap;
                    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                    const recovery_result r = recover_compaction("TEST.NET", fd);
                    say_compaction_report(r.said);
                    EXPECT_EQ(r.what, recovery::finished) << what << cap.text();
                    ::close(fd);
                }
                EXPECT_TRUE(fixture::read_whole(path) == kept + extra) << what;
                EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what;
            }
        }
    }
}
