// The fault seam of the file layer: which call fails, with what, and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fixture/fixture.h"
#include "io/file.h"

namespace {

// Each test arms a fault for one kind of call, works a small file through the file layer, and
// checks the return value, errno and what is left on disk. The armed fault and the call counts are
// shared by the whole process, not held per file object, so they are cleared before and after
// every test. Every test starts from the same ten bytes, which makes the offsets and byte counts
// below exact.
class faults_seam_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        faults::clear();
        fixture::write_file(path, "0123456789");
    }
    void TearDown() override { faults::clear(); }
    fixture::tempdir dir{"kapsul-seam"};
    // Built from dir, so it must stay declared after it.
    std::string path = dir / "F.NET";
};

TEST_F(faults_seam_test, the_nth_call_fails_once_with_the_chosen_errno)
{
    file f;
    ASSERT_TRUE(f.open(path, O_RDWR));
    faults::fail_nth(faults::seek, 2, ENOSPC);
    EXPECT_EQ(f.seek(3), 3);
    errno = 0;
    EXPECT_EQ(f.seek(4), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(f.tell(), 3);  // the failed call never reached the descriptor
    EXPECT_EQ(f.seek(5), 5);
    // Three seeks and the tell, which also counts as a seek; the failed call is counted too.
    EXPECT_EQ(faults::calls(faults::seek), 4);
    EXPECT_EQ(faults::calls(faults::read), 0);
    EXPECT_EQ(faults::injected(), 1);
}

TEST_F(faults_seam_test, fail_from_fails_every_call_after_it_until_cleared)
{
    file f;
    ASSERT_TRUE(f.open(path, O_RDWR));
    faults::fail_from(faults::write, 1, EIO);
    EXPECT_EQ(f.write("ab", 2), -1);
    EXPECT_EQ(f.write("ab", 2), -1);
    EXPECT_EQ(errno, EIO);
    faults::clear();
    // The failed writes did not move the offset, so this lands at 0 and replaces "01".
    EXPECT_EQ(f.write("ab", 2), 2);
    f.close();
    EXPECT_EQ(fixture::read_whole(path), "ab23456789");
}

TEST_F(faults_seam_test, counts_start_from_the_arming_call)
{
    file f;
    ASSERT_TRUE(f.open(path, O_RDONLY));
    char buf[4];
    f.read(buf, 1);
    f.read(buf, 1);
    faults::fail_nth(faults::read, 1, EACCES);  // the next read, not the first ever
    EXPECT_EQ(f.read(buf, 1), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(faults_seam_test, a_read_that_fails_after_some_bytes_is_an_error_not_the_end)
{
    // The file holds 10 bytes: asking for 20 takes a second read call, which fails.
    file f;
    ASSERT_TRUE(f.open(path, O_RDONLY));
    char buf[20];
    faults::fail_nth(faults::read, 2, EIO);
    EXPECT_EQ(f.read(buf, sizeof buf), -1);
    EXPECT_EQ(errno, EIO);
    // The failed read had already taken the 10 bytes from the descriptor, so it must be rewound
    // before reading them again.
    ASSERT_EQ(f.seek(0), 0);
    EXPECT_EQ(f.read(buf, sizeof buf), 10);
}

TEST_F(faults_seam_test, opens_renames_unlinks_and_directory_syncs_go_through_it)
{
    file f;
    faults::fail_nth(faults::open, 1, EMFILE);
    EXPECT_FALSE(f.open(path, O_RDONLY));
    EXPECT_EQ(errno, EMFILE);
    EXPECT_TRUE(f.open(path, O_RDONLY));

    faults::fail_nth(faults::rename, 1, EACCES);
    EXPECT_NE(fileio::rename(path.c_str(), (dir / "G.NET").c_str()), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(fixture::read_whole(path), "0123456789");
    EXPECT_EQ(fileio::rename(path.c_str(), (dir / "G.NET").c_str()), 0);

    faults::fail_nth(faults::unlink, 1, EIO);
    EXPECT_NE(fileio::unlink((dir / "G.NET").c_str()), 0);
    // Succeeds only because the injected failure left the file in place.
    EXPECT_EQ(fileio::unlink((dir / "G.NET").c_str()), 0);
    EXPECT_NE(::access((dir / "G.NET").c_str(), F_OK), 0);

    faults::fail_nth(faults::fsync, 1, EIO);
    EXPECT_FALSE(file_sync_dir(dir.path()));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(file_sync_dir(dir.path()));
    // No fault is pending here: this is a real failure from a directory that does not exist.
    EXPECT_FALSE(file_sync_dir(dir / "missing"));
}

}  // namespace
