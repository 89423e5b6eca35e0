// The synthetic packet files the benchmarks run on: what they claim to hold is what a
// reader finds in them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fixture/fixture.h"
#include "fixture/synth.h"
#include "io/file.h"
#include "packet/packet.h"

namespace {

// What walk() finds in the raw bytes alone, to be held against the summary synth_file returns.
// min_len starts at the largest 32-bit value and max_len at 0, so the first packet sets both.
struct walked {
    std::uint64_t packets = 0, marked = 0, kept_bytes = 0, listed = 0;
    std::uint32_t min_len = 0xFFFFFFFFu, max_len = 0;
    bool ends_exactly = false;
};

// Steps from header to header by packet_size, as a reader would, and stops once less than a header
// is left. ends_exactly then tells whether the lengths add up: a packet claiming too much carries
// pos past the end, and stray trailing bytes leave it short.
walked walk(const std::string& bytes)
{
    walked w;
    std::size_t pos = 0;
    while (pos + header_size <= bytes.size()) {
        net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
        ++w.packets;
        if (is_deleted(h, board_kind::none)) ++w.marked;
        else w.kept_bytes += packet_size(h);
        if (h.list_len != 0) {
            ++w.listed;
            // This has to be an EXPECT: ASSERT returns without a value and does not compile in a
            // function that returns walked.
            EXPECT_EQ(h.tosys, 0) << "packet " << w.packets;
        }
        w.min_len = std::min(w.min_len, h.length);
        w.max_len = std::max(w.max_len, h.length);
        pos += std::size_t(packet_size(h));
    }
    w.ends_exactly = pos == bytes.size();
    return w;
}

TEST(batch_synth, the_file_holds_what_the_summary_says)
{
    fixture::tempdir dir("kapsul-synth");
    fixture::synth_options o;
    o.count = 5000;
    o.body_min = 24;
    o.body_max = 100;
    o.deleted_share = 0.1;
    o.list_share = 0.2;
    o.seed = 3;
    auto r = fixture::synth_file(dir / "A.NET", o);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string bytes = fixture::read_whole(dir / "A.NET");
    walked w = walk(bytes);
    EXPECT_TRUE(w.ends_exactly);
    EXPECT_EQ(w.packets, 5000u);
    EXPECT_EQ(r.packets, 5000u);
    EXPECT_EQ(w.marked, r.deleted);
    EXPECT_EQ(w.kept_bytes, r.kept_bytes);
    EXPECT_EQ(bytes.size(), r.bytes);
    EXPECT_GE(w.min_len, 24u);
    EXPECT_LE(w.max_len, 100u);
    // Shares are drawn at random: roughly what was asked.
    EXPECT_GT(r.deleted, 350u);
    // 5000 packets at a share of 0.1 make about 500, so the bounds leave 150 either way; the 0.2
    // for lists makes about 1000, with 200 either way. The fixed seed keeps the outcome the same
    // from run to run.
    EXPECT_LT(r.deleted, 650u);
    EXPECT_GT(w.listed, 800u);
    EXPECT_LT(w.listed, 1200u);
}

TEST(batch_synth, a_seed_gives_the_same_bytes_every_time)
{
    fixture::tempdir dir("kapsul-synth");
    fixture::synth_options o;
    o.count = 300;
    o.body_min = 0;
    o.body_max = 3000;
    o.deleted_share = 0.3;
    ASSERT_TRUE(fixture::synth_file(dir / "A.NET", o).ok);
    ASSERT_TRUE(fixture::synth_file(dir / "B.NET", o).ok);
    // A and B share the default seed. Without C, a generator that ignored its seed would pass.
    o.seed = 2;
    ASSERT_TRUE(fixture::synth_file(dir / "C.NET", o).ok);
    EXPECT_EQ(fixture::read_whole(dir / "A.NET"), fixture::read_whole(dir / "B.NET"));
    EXPECT_NE(fixture::read_whole(dir / "A.NET"), fixture::read_whole(dir / "C.NET"));
}

TEST(batch_synth, sparse_bodies_are_holes_and_the_file_has_its_full_length)
{
    fixture::tempdir dir("kapsul-synth");
    fixture::synth_options o;
    o.count = 3;
    o.body_min = o.body_max = 50u << 20;
    o.sparse = true;
    auto r = fixture::synth_file(dir / "S.NET", o);
    ASSERT_TRUE(r.ok) << r.error;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "S.NET").c_str(), &st), 0);
    EXPECT_EQ(std::uint64_t(st.st_size), 3 * (header_size + (50u << 20)));
    EXPECT_EQ(std::uint64_t(st.st_size), r.bytes);
    // st_blocks counts units of 512 bytes whatever the file system's block size. Some 150 MiB of
    // length must take under 1 MiB on disk, which needs a file system that supports holes.
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, std::uint64_t(1) << 20) << "the bodies were written out";
    // Each header stands where the one before it says its packet ends.
    file f;
    ASSERT_TRUE(f.open(dir / "S.NET", O_RDONLY));
    std::int64_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        std::uint8_t raw[header_size];
        ASSERT_EQ(f.seek(pos), pos);
        ASSERT_EQ(f.read(raw, header_size), std::int64_t(header_size)) << "packet " << k + 1;
        net_header_rec h = decode_header(raw);
        EXPECT_EQ(h.length, 50u << 20);
        pos += std::int64_t(packet_size(h));
    }
    EXPECT_EQ(pos, st.st_size);
}

TEST(batch_synth, a_file_that_cannot_be_created_is_reported)
{
    fixture::synth_options o;
    o.count = 1;
    auto r = fixture::synth_file("/nonexistent-dir/X.NET", o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("/nonexistent-dir/X.NET"), std::string::npos) << r.error;
}

}  // namespace
