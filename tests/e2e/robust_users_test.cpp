// Another local user in a directory the sysop shares: whatever that user puts at the
// journal's name, as the packet file, at a name typed to Alt-X, Alt-M or Alt-C, at a send's
// target or the pending file's name, or at a directory on the way to them, KAPSUL run by
// the sysop (and by root) changes none of the sysop's files, byte for byte, and says why
// in one line.
// Each test makes its own two users (root needed; skipped with one line otherwise).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/test_user.h"
#include "support/tmux.h"

using testsupport::give_to;
using testsupport::test_user;

namespace {

class robust_users : public ::testing::Test {
protected:
    void SetUp() override
    {
        sysop = std::make_unique<test_user>("sysop");
        if (!sysop->made()) GTEST_SKIP() << sysop->why_not();
        other = std::make_unique<test_user>("other");
        if (!other->made()) GTEST_SKIP() << other->why_not();
        if (bin.path.empty()) GTEST_SKIP() << bin.why;
        // A directory both may write to, as a board directory shared with a group is.
        ::chmod(dir.path().c_str(), 0777);
        std::vector<fixture::packet> ps = fixture::numbered(4);
        ps[1].h.main_type = deleted_marker;
        packets = fixture::bytes(ps);
        mine(path, packets);
        mine(notes, notes_text);
    }

    // A file of the sysop's, as the sysop would have made it.
    void mine(const std::string& p, const std::string& bytes)
    {
        fixture::write_file(p, bytes);
        ::chmod(p.c_str(), 0644);
        give_to(p, *sysop);
    }
    std::string journal_path() const
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return dir / (".kapsul-" + std::to_string(st.st_ino) + ".journal");
    }
    testsupport::run_result run_as(const test_user* u, const std::vector<std::string>& args)
    {
        testsupport::run_options o;
        o.cwd = dir.path();
        if (u) {
            o.uid = u->uid();
            o.gid = u->gid();
        }
        return testsupport::run_kapsul(args, o);
    }
    // The sysop's files as they were.
    void expect_untouched(const std::string& what)
    {
        EXPECT_TRUE(fixture::read_whole(path) == packets) << what << ": the packet file changed";
        EXPECT_EQ(fixture::read_whole(notes), notes_text) << what << ": the notes changed";
    }

    fixture::tempdir dir{"kapsul-users"};
    std::string path = dir / "P.NET";
    std::string notes = dir / "notes.txt";
    const std::string notes_text = "the sysop's own notes\n";
    std::string packets;
    std::unique_ptr<test_user> sysop, other;
    const testsupport::binary_for_anyone& bin = testsupport::kapsul_for_anyone();
};

TEST_F(robust_users, an_entry_at_the_journals_name_that_is_not_the_sysops_is_never_acted_on)
{
    struct entry_case {
        const char* what;
        std::function<void(const std::string&)> lay;  // puts it at the journal's name
        const char* why;                              // in the line
        bool removable;                               // by --discard-journal
    };
    const std::string forged(9000, 'j');
    const entry_case cases[] = {
        {"another user's journal",
         [&](const std::string& j) {
             fixture::write_file(j, forged);
             ::chmod(j.c_str(), 0600);
             give_to(j, *other);
         },
         "belongs to another user", true},
        {"a forged journal open to all",
         [&](const std::string& j) {
             fixture::write_file(j, forged);
             ::chmod(j.c_str(), 0666);
             give_to(j, *other);
         },
         "belongs to another user", true},
        {"a symbolic link to the sysop's notes",
         [&](const std::string& j) {
             ::symlink(notes.c_str(), j.c_str());
             give_to(j, *other);
         },
         "is a symbolic link", true},
        {"a hard link to the sysop's notes", [&](const std::string& j) { ::link(notes.c_str(), j.c_str()); },
         "has 2 links", true},
        {"the sysop's own, writable by the group",
         [&](const std::string& j) {
             fixture::write_file(j, forged);
             ::chmod(j.c_str(), 0660);
             give_to(j, *sysop);
         },
         "may be written by others", true},
        {"a FIFO",
         [&](const std::string& j) {
             ::mkfifo(j.c_str(), 0666);
             give_to(j, *other);
         },
         "is not a regular file", true},
        {"a directory",
         [&](const std::string& j) {
             ::mkdir(j.c_str(), 0777);
             give_to(j, *other);
         },
         "is not a regular file", false},
    };
    for (const auto& c : cases) {
        const std::string j = journal_path();
        c.lay(j);
        struct stat laid {};
        ASSERT_EQ(::lstat(j.c_str(), &laid), 0) << c.what;
        // As the sysop and as root: nothing changes, exit 1, one line naming the entry.
        for (const test_user* u :
             {static_cast<const test_user*>(sysop.get()), static_cast<const test_user*>(nullptr)}) {
            const std::string who = std::string(c.what) + (u ? ", as the sysop" : ", as root");
            const auto r = run_as(u, {"--compact", "p"});
            EXPECT_EQ(r.code, 1) << who << ": " << r.err;
            // Root finds any entry of the sysop's foreign as well, whatever else is wrong.
            const std::string why = u ? c.why : "";
            EXPECT_NE(r.err.find("P.NET: the compaction journal " + j + " " + why), std::string::npos)
                << who << ": " << r.err;
            EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << who << ": " << r.err;
            expect_untouched(who);
            struct stat now {};
            EXPECT_TRUE(::lstat(j.c_str(), &now) == 0 && now.st_ino == laid.st_ino) << who << ": the entry went";
        }
        // The sysop's way out: the entry goes (never what a link leads to), the file stays.
        const auto d = run_as(sysop.get(), {"--discard-journal", "p"});
        EXPECT_EQ(d.code, c.removable ? 0 : 1) << c.what << ": " << d.err;
        expect_untouched(std::string(c.what) + ", discarded");
        if (!c.removable) {
            EXPECT_NE(d.err.find("unable to remove the compaction journal of P.NET"), std::string::npos) << d.err;
            ::rmdir(j.c_str());
            continue;
        }
        EXPECT_NE(d.err.find("P.NET: removed " + j + "; the file is left as it is."), std::string::npos) << d.err;
        struct stat gone {};
        EXPECT_NE(::lstat(j.c_str(), &gone), 0) << c.what;
        // Then the sysop's compaction goes ahead.
        const auto again = run_as(sysop.get(), {"--compact", "p"});
        EXPECT_EQ(again.code, 0) << c.what << ": " << again.err;
        mine(path, packets);
    }
    const auto none = run_as(sysop.get(), {"--discard-journal", "p"});
    EXPECT_EQ(none.code, 0);
    EXPECT_NE(none.err.find("\nP.NET has no compaction journal.\n"), std::string::npos) << none.err;
}

TEST_F(robust_users, a_packet_file_linked_by_another_user_is_neither_listed_nor_compacted)
{
    // The link leads to the sysop's notes, which hold packets with one marked: a
    // compaction through it would rewrite them.
    mine(notes, packets);
    const std::string link = dir / "LINK.NET";
    ::symlink(notes.c_str(), link.c_str());
    give_to(link, *other);
    for (const char* mode : {"--compact", "--list", "--discard-journal"}) {
        const auto r = run_as(sysop.get(), {mode, "link"});
        EXPECT_EQ(r.code, 1) << mode << ": " << r.err;
        EXPECT_NE(r.err.find("\nLINK.NET is a symbolic link of another user: not followed.\n"), std::string::npos)
            << mode << ": " << r.err;
        EXPECT_TRUE(fixture::read_whole(notes) == packets) << mode;
    }
    // The sysop's own link is followed as always.
    const std::string own = dir / "OWN.NET";
    ::symlink(notes.c_str(), own.c_str());
    give_to(own, *sysop);
    const auto r = run_as(sysop.get(), {"--compact", "own"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "OWN.NET: 4 packets, 1 removed\n");
}

TEST_F(robust_users, alt_x_never_writes_through_a_link_of_another_user)
{
    const std::string to_notes = dir / "OUT.TXT", to_new = dir / "NEW.TXT", created = dir / "created.txt";
    ::symlink(notes.c_str(), to_notes.c_str());
    ::symlink(created.c_str(), to_new.c_str());
    give_to(to_notes, *other);
    give_to(to_new, *other);
    e2e::options o;
    o.argv = {"setpriv",
              "--reuid=" + std::to_string(sysop->uid()),
              "--regid=" + std::to_string(sysop->gid()),
              "--clear-groups",
              bin.path,
              "p"};
    o.cwd = dir.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    for (const char* name : {"OUT.TXT", "NEW.TXT"}) {
        s.send("M-x");
        ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
        s.type(name);
        s.send("Enter");
        EXPECT_TRUE(e2e::shows(s, std::string(name) + " is a symbolic link of another user: not followed."));
        s.send("Enter");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("[Press a key]"); }));
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    expect_untouched("Alt-X");
    struct stat st {};
    EXPECT_NE(::lstat(created.c_str(), &st), 0) << "a file was created through the link";
}

// A checkout in a directory other users cannot enter (a home of mode 0700, mktemp -d):
// the second user runs a copy of the binary that it can reach, and the test of that
// reach looks at every directory above the file.
TEST(robust_users_binary, the_second_user_runs_a_binary_it_can_reach)
{
    fixture::tempdir t("kapsul-reach");
    ::chmod(t.path().c_str(), 0755);
    const std::string open_dir = t / "open", closed_dir = t / "closed";
    ::mkdir(open_dir.c_str(), 0755);
    ::mkdir(closed_dir.c_str(), 0700);
    struct reach_case {
        std::string file;
        mode_t mode;
        bool runs;
    } cases[] = {
        {open_dir + "/bin", 0755, true},
        {open_dir + "/own", 0700, false},
        {closed_dir + "/bin", 0755, false},
    };
    for (const reach_case& c : cases) {
        fixture::write_file(c.file, "x");
        ::chmod(c.file.c_str(), c.mode);
        EXPECT_EQ(testsupport::others_may_run(c.file), c.runs) << c.file;
    }
    const testsupport::binary_for_anyone& bin = testsupport::kapsul_for_anyone();
    ASSERT_FALSE(bin.path.empty()) << bin.why;
    EXPECT_TRUE(testsupport::others_may_run(bin.path)) << bin.path;
    test_user u("reach");
    if (!u.made()) GTEST_SKIP() << u.why_not();
    testsupport::run_options o;
    o.uid = u.uid();
    o.gid = u.gid();
    o.cwd = t.path();
    const auto r = testsupport::run_kapsul({"--version"}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("KAPSUL ", 0), 0u) << r.out;
}

}  // namespace

namespace {

// The sysop's private directory, which another user's link in the shared one leads into.
class robust_users_sends : public robust_users {
protected:
    void SetUp() override
    {
        robust_users::SetUp();
        if (IsSkipped()) return;
        ::mkdir(priv.c_str(), 0700);
        give_to(priv, *sysop);
    }
    // The other user's link at name in the shared directory, leading to to.
    void plant(const std::string& name, const std::string& to)
    {
        const std::string at = dir / name;
        ::symlink(to.c_str(), at.c_str());
        give_to(at, *other);
    }
    void expect_nothing_in_private(const std::string& what)
    {
        EXPECT_TRUE(fixture::dir_entries(priv).empty()) << what << ": a file was made in the private directory";
    }
    std::string priv = dir / "private";
};

TEST_F(robust_users_sends, a_send_never_writes_through_a_link_of_another_user)
{
    plant("OUT.NET", notes);
    plant("NEW.NET", priv + "/created.net");
    plant("sub", priv);
    struct send_case {
        std::vector<std::string> args;
        std::string link;  // named in the line
    };
    const send_case cases[] = {
        {{"--move", "@10", "p", "out"}, "OUT.NET"},       {{"--copy", "@10", "p", "out"}, "OUT.NET"},
        {{"--copy", "@10", "p", "new"}, "NEW.NET"},       {{"--move", "@10", "p", "new"}, "NEW.NET"},
        {{"--move", "@10", "p", "./sub/x.net"}, "./sub"}, {{"--copy", "@10", "p", "sub/x.net"}, "sub"},
    };
    for (const auto& c : cases)
        for (const test_user* u :
             {static_cast<const test_user*>(sysop.get()), static_cast<const test_user*>(nullptr)}) {
            const std::string who = c.args[0] + " " + c.args.back() + (u ? ", as the sysop" : ", as root");
            const auto r = run_as(u, c.args);
            EXPECT_EQ(r.code, 1) << who << ": " << r.err;
            EXPECT_NE(r.err.find("\n" + c.link + " is a symbolic link of another user: not followed.\n"),
                      std::string::npos)
                << who << ": " << r.err;
            expect_untouched(who);
            expect_nothing_in_private(who);
        }
}

// The pending file's names: its hidden name is made new (never through a link) and its
// final name never replaces anything, so another user's link at pkapsul1.net is passed by.
TEST_F(robust_users_sends, a_link_of_another_user_at_the_pending_files_name_is_passed_by)
{
    plant("pkapsul1.net", notes);
    plant("pkapsul2.net", priv + "/created.net");
    const auto r = run_as(sysop.get(), {"--requeue", "@10", "p"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Sent 3 packets as pkapsul3.net; 1 left out: 1 already deleted\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "P.NET: 4 packets, 4 removed\n");  // the sent ones and the one marked before
    EXPECT_EQ(fixture::read_whole(notes), notes_text);
    expect_nothing_in_private("--requeue");
    std::vector<fixture::packet> ps = fixture::numbered(4);
    ps.erase(ps.begin() + 1);
    EXPECT_TRUE(fixture::read_whole(dir / "pkapsul3.net") == fixture::bytes(ps));
}

TEST_F(robust_users_sends, alt_m_and_alt_c_never_write_through_a_link_of_another_user)
{
    plant("OUT.NET", notes);
    plant("sub", priv);
    e2e::options o;
    o.argv = {"setpriv",
              "--reuid=" + std::to_string(sysop->uid()),
              "--regid=" + std::to_string(sysop->gid()),
              "--clear-groups",
              KAPSUL_BIN,
              "p"};
    o.cwd = dir.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    struct key_case {
        const char* key;
        const char* question;
        const char* typed;
        const char* link;
    };
    for (const key_case& c : {key_case{"M-m", "Move 1 packet to what file?", "out", "OUT.NET"},
                              key_case{"M-c", "Copy 1 packet to what file?", "sub/x.net", "sub"}}) {
        s.send(c.key);
        ASSERT_TRUE(e2e::shows(s, c.question)) << c.key;
        s.type(c.typed);
        s.send("Enter");
        EXPECT_TRUE(e2e::shows(s, std::string(c.link) + " is a symbolic link of another user: not followed.")) << c.key;
        s.send("Enter");
        EXPECT_TRUE(e2e::shows(s, "0 packets to")) << c.key;
        s.send("Enter");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& sc) { return !sc.contains("[Press a key]"); }));
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    expect_untouched("Alt-M, Alt-C");
    expect_nothing_in_private("Alt-M, Alt-C");
}

}  // namespace
