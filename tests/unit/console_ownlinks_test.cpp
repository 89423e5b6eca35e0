// The rule for symbolic links, one chain at a time: in a directory others may write to a
// link is followed only when it is the user's own or leads to its owner's file, each link
// of a chain judged where it lies, the links at the path's directories as well; nothing
// is created through a link. Owners other than root are set with lchown, so these
// run as root (skipped with one line otherwise); no user needs to exist for a uid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fixture/fixture.h"
#include "io/ownlinks.h"

namespace {

constexpr uid_t stranger = 54321, board_user = 54322;

struct link_case {
    const char* what;
    std::function<void(const fixture::tempdir& shared, const fixture::tempdir& own)> lay;
    const char* open;     // the name opened, in the shared directory
    const char* refused;  // the link named when refused ("" when it is followed), in shared
    bool opens = true;    // when nothing is refused: whether the name opens
};

TEST(console_ownlinks, each_link_of_a_chain_is_judged_where_it_lies)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files and links to other owners";
    const link_case cases[] = {
        {"a stranger's link to root's file",
         [](auto& s, auto&) {
             ::symlink("target", (s / "L").c_str());
             ::lchown((s / "L").c_str(), stranger, stranger);
         },
         "L", "L"},
        {"a stranger's link to the stranger's own file",
         [](auto& s, auto&) {
             ::symlink("target", (s / "L").c_str());
             ::lchown((s / "L").c_str(), stranger, stranger);
             ::chown((s / "target").c_str(), stranger, stranger);
         },
         "L", ""},
        {"the user's own link", [](auto& s, auto&) { ::symlink("target", (s / "L").c_str()); }, "L", ""},
        {"a stranger's link to a name not there",
         [](auto& s, auto&) {
             ::symlink("missing", (s / "L").c_str());
             ::lchown((s / "L").c_str(), stranger, stranger);
         },
         "L", "L"},
        {"the user's link to a stranger's link",
         [](auto& s, auto&) {
             ::symlink("M", (s / "L").c_str());
             ::symlink("target", (s / "M").c_str());
             ::lchown((s / "M").c_str(), stranger, stranger);
         },
         "L", "M"},
        {"a stranger's link in a directory only the user can change",
         [](auto& s, auto& own) {
             ::symlink((s / "target").c_str(), (own / "L").c_str());
             ::lchown((own / "L").c_str(), stranger, stranger);
             ::symlink((own / "L").c_str(), (s / "via").c_str());
         },
         "via", ""},
        {"a link planted in a directory the board user owns",
         [](auto& s, auto& own) {
             ::chmod(own.path().c_str(), 0755);
             ::chown(own.path().c_str(), board_user, board_user);
             ::symlink((s / "target").c_str(), (own / "L").c_str());
             ::lchown((own / "L").c_str(), board_user, board_user);
             ::symlink((own / "L").c_str(), (s / "via").c_str());
         },
         "via", "OWN/L"},
        {"a stranger's link at a directory of the path",
         [](auto& s, auto& own) {
             fixture::write_file(own / "target", "the file");
             ::symlink(own.path().c_str(), (s / "sub").c_str());
             ::lchown((s / "sub").c_str(), stranger, stranger);
         },
         "sub/target", "sub"},
        {"a stranger's link at a directory, a new name under it",
         [](auto& s, auto& own) {
             ::symlink(own.path().c_str(), (s / "sub").c_str());
             ::lchown((s / "sub").c_str(), stranger, stranger);
         },
         "sub/missing", "sub"},
        {"a stranger's link at a directory further down",
         [](auto& s, auto& own) {
             ::mkdir((s / "d").c_str(), 0777);
             ::chmod((s / "d").c_str(), 01777);  // sticky, as /tmp
             ::symlink(own.path().c_str(), (s / "d/sub").c_str());
             ::lchown((s / "d/sub").c_str(), stranger, stranger);
         },
         "d/sub/missing", "d/sub"},
        {"the user's own link at a directory",
         [](auto& s, auto& own) {
             fixture::write_file(own / "target", "the file");
             ::symlink(own.path().c_str(), (s / "sub").c_str());
         },
         "sub/target", ""},
        {"the user's own link to a name not there: nothing created through it",
         [](auto& s, auto&) { ::symlink("missing", (s / "L").c_str()); }, "L", "", false},
    };
    for (const auto& c : cases) {
        fixture::tempdir shared("kapsul-links-shared"), own("kapsul-links-own");
        ::chmod(shared.path().c_str(), 0777);
        fixture::write_file(shared / "target", "the file");
        c.lay(shared, own);
        file f;
        std::string link;
        const bool opened = open_regular_own_links(f, shared / c.open, O_RDWR | O_CREAT, link);
        std::string want = c.refused;
        if (want.rfind("OWN/", 0) == 0) want = own / want.substr(4);
        else if (!want.empty()) want = shared / want;
        const int err = errno;
        EXPECT_EQ(opened, want.empty() && c.opens) << c.what;
        EXPECT_EQ(link, want) << c.what;
        if (!want.empty()) {
            EXPECT_EQ(err, ELOOP) << c.what;
        }
        // Refused: nothing created where the link leads.
        EXPECT_NE(::access((shared / "missing").c_str(), F_OK), 0) << c.what;
        EXPECT_NE(::access((own / "missing").c_str(), F_OK), 0) << c.what;
        EXPECT_EQ(fixture::read_whole(shared / "target"), "the file") << c.what;
    }
}

}  // namespace
