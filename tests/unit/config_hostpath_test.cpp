// Board paths on the host: separators, case, drive letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config/hostpath.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"

namespace {

namespace fs = std::filesystem;

void touch(const std::string& path)
{
    // Makes the missing parents and accepts those already there, so a test can touch several files
    // in one directory.
    fs::create_directories(fs::path(path).parent_path());
    fixture::write_file(path, "x");
}

TEST(config_hostpath, backslashes_separate_and_missing_components_match_any_case)
{
    fixture::tempdir t;
    touch(t / "data/Net1/s1.net");
    // Each board path begins with the temporary directory as it is spelled on disk, so only the
    // part after it needs matching. The "\\DATA\\" case also shows that a trailing separator is
    // dropped from the result.
    struct {
        std::string board, host;
    } cases[] = {
        {t.path() + "\\DATA\\NET1\\S1.NET", t / "data/Net1/s1.net"},
        {t.path() + "/data\\net1/S1.net", t / "data/Net1/s1.net"},
        {t.path() + "\\DATA\\", t / "data"},
        // What exists nowhere stays as written (the open then fails), case-matched
        // components before it kept.
        {t.path() + "\\DATA\\NONE\\S1.NET", t / "data/NONE/S1.NET"},
        {t.path() + "\\DATA\\NET1\\S2.NET", t / "data/Net1/S2.NET"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostpath(c.board), c.host) << c.board;
}

TEST(config_hostpath, a_name_that_exists_as_written_wins_over_other_cases)
{
    // The three names differ only in case, so the test needs a file system that keeps them as
    // separate files.
    fixture::tempdir t;
    touch(t / "MAIL.NET");
    touch(t / "mail.net");
    touch(t / "Mail.Net");
    EXPECT_EQ(hostpath(t / "mail.net"), t / "mail.net");
    EXPECT_EQ(hostpath(t / "Mail.Net"), t / "Mail.Net");
    // None as written: the first in sorted order, whatever the directory's order.
    EXPECT_EQ(hostpath(t / "MAIL.net"), t / "MAIL.NET");
}

// Relative input gives a relative result: the current directory is searched but not put in front,
// and "." and ".." stay in the path instead of being folded away.
TEST(config_hostpath, relative_paths_resolve_from_the_current_directory)
{
    fixture::tempdir t;
    touch(t / "data/networks.dat");
    // Must be in force before the hostpath calls, since they look up DATA from the current
    // directory.
    fixture::cwd_scope cd(t.path());
    std::string got = hostpath("DATA\\NETWORKS.DAT");
    std::string missing = hostpath("CONFIG.DAT");
    std::string dotted = hostpath(".\\DATA\\..\\DATA\\NETWORKS.DAT");
    EXPECT_EQ(got, "data/networks.dat");
    EXPECT_EQ(missing, "CONFIG.DAT");
    EXPECT_EQ(dotted, "./data/../data/networks.dat");
}

TEST(config_hostpath, a_drive_letter_is_its_variable_or_the_root)
{
    fixture::tempdir t;
    touch(t / "wwiv/data/networks.dat");
    {
        // The value ends in a slash, yet the expected paths have a single one at the join and none
        // at the end. "C:WWIV", with no separator after the colon, gives the same place as
        // "C:\\WWIV" would.
        fixture::env_scope c("KAPSUL_DRIVE_C", (t.path() + "/").c_str());
        EXPECT_EQ(hostpath("C:\\WWIV\\DATA\\NETWORKS.DAT"), t / "wwiv/data/networks.dat");
        EXPECT_EQ(hostpath("c:\\wwiv\\DATA\\"), t / "wwiv/data");
        EXPECT_EQ(hostpath("C:WWIV"), t / "wwiv");
        EXPECT_EQ(hostpath("C:\\"), t.path());
    }
    {
        fixture::env_scope c("KAPSUL_DRIVE_C", nullptr);
        // The root: the temporary directory is found from there in upper case.
        std::string rel = t.path().substr(1);
        std::string upper;
        // Turns a path such as tmp/x into TMP\X. The cast is needed because toupper is undefined
        // for negative char values.
        for (char ch : rel) upper += ch == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(ch)));
        ASSERT_TRUE(fs::exists("/" + rel));
        std::string got = hostpath("C:\\" + upper + "\\WWIV\\DATA\\NETWORKS.DAT");
        // Compares the file reached, not the spelling of the path, since the directories above the
        // temporary one are matched by case as well.
        EXPECT_TRUE(fs::equivalent(got, t / "wwiv/data/networks.dat")) << got;
        EXPECT_EQ(hostpath("C:\\"), "/");
    }
}

// Letters beyond ASCII, in UTF-8 names, match in any case; bytes that are not UTF-8
// match only themselves.
TEST(config_hostpath, names_beyond_ascii_match_in_any_case)
{
    fixture::tempdir t;
    touch(t / "\xC3\x9C"
              "BER.NET");                       // ÜBER.NET
    touch(t / "\xD0\x9F\xD0\xA0\xD0\x98.NET");  // ПРИ.NET
    touch(t / "\xCE\xA3\xCE\xA5\xCE\xA3.NET");  // ΣΥΣ.NET
    touch(t / "raw\xDC"
              "x.net");  // Latin-1 Ü, not UTF-8
    struct {
        std::string typed, found;
    } cases[] = {
        {"\xC3\xBC"
         "BER.NET",
         "\xC3\x9C"
         "BER.NET"},  // üBER.NET
        {"\xC3\xBC"
         "ber.net",
         "\xC3\x9C"
         "BER.NET"},                                                       // über.net
        {"\xD0\xBF\xD1\x80\xD0\xB8.net", "\xD0\x9F\xD0\xA0\xD0\x98.NET"},  // при.net
        {"\xCF\x83\xCF\x85\xCF\x83.NET", "\xCE\xA3\xCE\xA5\xCE\xA3.NET"},  // συσ.NET
        {"RAW\xDC"
         "X.NET",
         "raw\xDC"
         "x.net"},
        // A lone byte is not the letter it would be in Latin-1, nor a cut sequence a letter.
        {"raw\xFC"
         "x.net",
         "raw\xFC"
         "x.net"},
        {"\xC3"
         "BER.NET",
         "\xC3"
         "BER.NET"},
        {"uBER.NET", "uBER.NET"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostpath(t / c.typed), t / c.found) << c.typed;
}

}  // namespace
