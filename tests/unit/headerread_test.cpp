// The header reader's short looks into a body: from the buffer when it holds the bytes,
// else read on their own, leaving the buffer as it was for the walk.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>

#include "fixture/fixture.h"
#include "io/file.h"
#include "packet/headerread.h"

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

namespace {

struct step {
    std::int64_t pos;
    int got;
    std::string header;
    std::string peeked;  // the 30 bytes after the header, as a field term looks at them
    bool operator==(const step&) const = default;
};

// Walks the file as the selection's scan does, peeking after each header.
std::vector<step> walk(file& f, bool headers_only, std::size_t after_header = 0)
{
    header_reader r(f, header_reader::default_read_size, headers_only, after_header);
    std::vector<step> steps;
    for (std::int64_t pos = 0;;) {
        const walked_header w = read_header_at(r, pos);
        step s{pos, w.got, {}, {}};
        if (w.got > 0) {
            const header_bytes raw = encode_header(w.h);
            s.header.assign(reinterpret_cast<const char*>(raw.data()), std::size_t(w.got));
            std::uint8_t out[30] = {};
            const std::int64_t n = r.peek(pos + std::int64_t(header_size), out, sizeof out);
            if (n > 0) s.peeked.assign(reinterpret_cast<char*>(out), std::size_t(n));
        }
        steps.push_back(s);
        if (w.got < int(header_size)) return steps;
        pos += std::int64_t(packet_size(w.h));
    }
}

// Large packets first (the header-only reads), then small ones (the average drops back
// under the step and the buffer returns), then a header cut short by the end; open.
struct mixed_file {
    fixture::tempdir dir;
    file f;
    mixed_file()
    {
        const std::string body_of_large(30000, 'x');
        std::string bytes = fixture::bytes(fixture::numbered(12, [&](int i) { return body_of_large + char('a' + i); }));
        bytes += fixture::bytes(fixture::numbered(400, [](int i) { return "small " + std::to_string(i); }));
        bytes += fixture::bytes(fixture::numbered(1, [](int) { return std::string("cut"); })).substr(0, 10);
        fixture::write_file(dir / "f", bytes);
        EXPECT_TRUE(f.open(dir / "f", O_RDONLY));
    }
};

}  // namespace

TEST(headerread, a_walk_of_headers_only_sees_what_the_buffered_walk_sees)
{
    mixed_file m;
    file& f = m.f;

    const std::vector<step> buffered = walk(f, false);
    ASSERT_EQ(buffered.size(), 12u + 400u + 1u);
    EXPECT_EQ(buffered.back().got, 10);
    // Headers read alone, then with fewer bytes behind them than the look takes, then more.
    for (std::size_t after : {0, 10, 40}) {
        const std::vector<step> sparse = walk(f, true, after);
        ASSERT_EQ(sparse.size(), buffered.size()) << after;
        for (std::size_t i = 0; i < buffered.size(); ++i) {
            EXPECT_EQ(sparse[i].pos, buffered[i].pos) << i << " " << after;
            EXPECT_EQ(sparse[i].got, buffered[i].got) << i << " " << after;
            EXPECT_EQ(sparse[i].header, buffered[i].header) << i << " " << after;
            EXPECT_EQ(sparse[i].peeked, buffered[i].peeked) << i << " " << after;
        }
    }

    // A failed read of a lone header is the walk's error, not the end of the file.
    faults::clear();
    faults::fail_nth(faults::read, 3, EIO);
    header_reader r(f, header_reader::default_read_size, true);
    std::int64_t pos = 0;
    walked_header w;
    for (int i = 0; i < 20; ++i) {
        w = read_header_at(r, pos);
        if (w.got < int(header_size)) break;
        pos += std::int64_t(packet_size(w.h));
    }
    faults::clear();
    EXPECT_EQ(w.got, -1);
}

// A header with bytes after it is read alone only from the page cache: where the cache
// lacks it (the read says EAGAIN) it is read in a buffer, and the walk sees what it would
// have seen. Any other read failing so is the walk's error, never other bytes.
TEST(headerread, a_header_the_page_cache_lacks_is_read_in_a_buffer)
{
    mixed_file m;
    file& f = m.f;
    const std::vector<step> buffered = walk(f, false);
    faults::clear();
    ASSERT_EQ(walk(f, true, 40), buffered);
    const int reads = faults::calls(faults::read);
    int same = 0;
    for (int n = 1; n <= reads; ++n) {
        faults::clear();
        faults::fail_nth(faults::read, n, EAGAIN);
        const std::vector<step> steps = walk(f, true, 40);
        faults::clear();
        if (steps == buffered) {
            ++same;
            continue;
        }
        std::size_t i = 0;
        while (i < steps.size() && i < buffered.size() && steps[i] == buffered[i]) ++i;
        ASSERT_LT(i, steps.size()) << n;
        EXPECT_TRUE(steps[i].got == -1 || (steps[i].got == buffered[i].got && steps[i].peeked.empty())) << n;
    }
    // The headers of the large packets after the first are each read alone.
    EXPECT_GE(same, 11);
}

// A buffer is read from the start of the page its first position lies in: what it hands
// out still begins at the position asked for, and past the end of the file it holds
// nothing, wherever the position lies against the pages and the end.
TEST(headerread, reads_from_a_page_start_give_what_lies_at_the_position_asked)
{
    fixture::tempdir t;
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += char(i * 7 % 251);
    fixture::write_file(t / "f", bytes);
    file f;
    ASSERT_TRUE(f.open(t / "f", O_RDONLY));
    for (std::int64_t pos : {0, 100, 4095, 4096, 4500, 4990, 4999, 5000, 6000, 12000}) {
        const std::int64_t left = std::max<std::int64_t>(0, 5000 - pos);
        const std::string want = pos < 5000 ? bytes.substr(std::size_t(pos)) : "";
        header_reader fetched(f);
        std::uint8_t h[header_size] = {};
        const int got = fetched.fetch(pos, h);
        EXPECT_EQ(got, int(std::min<std::int64_t>(left, header_size))) << pos;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), std::size_t(std::max(got, 0))), want.substr(0, header_size))
            << pos;
        header_reader viewed(f);
        const std::uint8_t* data = nullptr;
        const std::int64_t n = viewed.view(pos, data);
        ASSERT_EQ(n, left) << pos;
        if (n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), std::size_t(n)), want) << pos;
        }
    }
}
