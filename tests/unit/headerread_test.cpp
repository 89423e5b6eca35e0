// The header reader's short looks into a body: from the buffer when it holds the bytes,
// else read on their own, leaving the buffer as it was for the walk.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "console/file.h"
#include "fixture/fixture.h"
#include "kapsul/headerread.h"

TEST(headerread, peek_reads_only_what_the_buffer_lacks_and_keeps_the_buffer)
{
    fixture::tempdir t;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += char('a' + i % 26);
    fixture::write_file(t / "f", bytes);
    file f;
    ASSERT_TRUE(f.open(t / "f", O_RDONLY));
    header_reader r(f, 100);
    std::uint8_t h[header_size];
    ASSERT_EQ(r.fetch(0, h), int(header_size));  // the buffer holds bytes 0-99

    faults::clear();
    std::uint8_t out[50] = {};
    EXPECT_EQ(r.peek(10, out, 50), 50);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 50), bytes.substr(10, 50));
    EXPECT_EQ(faults::calls(faults::read), 0) << "inside the buffer";

    EXPECT_EQ(r.peek(600, out, 50), 50);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 50), bytes.substr(600, 50));
    EXPECT_EQ(r.peek(80, out, 50), 50) << "across the buffer's end";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 50), bytes.substr(80, 50));
    const int reads = faults::calls(faults::read);
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(r.fetch(30, h), int(header_size));
    EXPECT_EQ(faults::calls(faults::read), reads) << "the buffer still holds the start";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), header_size), bytes.substr(30, header_size));

    EXPECT_EQ(r.peek(990, out, 50), 10) << "the end of the file";
    EXPECT_EQ(r.peek(2000, out, 50), 0);
    faults::fail_nth(faults::read, 1, EIO);
    EXPECT_EQ(r.peek(500, out, 50), -1);
    faults::clear();
}
