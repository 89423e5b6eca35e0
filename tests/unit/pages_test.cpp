#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/headless.h"
#include "console/screen.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "packet/listline.h"
#include "packet/pages.h"
#include "run/runstate.h"
#include "screens/pageview.h"
#include "support/screen_text.h"

namespace {

// Packet i comes from user i, with a body whose length differs from packet to packet.
std::vector<fixture::packet> numbered(int n)
{
    return fixture::numbered(n, [](int i) { return std::string(std::size_t(i * 7), 'x'); });
}

std::int64_t size_of(const std::vector<fixture::packet>& ps) { return std::int64_t(fixture::bytes(ps).size()); }

class pages_test : public ::testing::Test {
protected:
    void SetUp() override { rs.run.local_node = 10; }

    // Writes the bytes as the packet file and opens it for reading and writing.
    void open_bytes(const std::string& content)
    {
        fixture::write_file(path, content);
        ASSERT_TRUE(handle.open(path, O_RDWR));
    }
    void open_packets(const std::vector<fixture::packet>& ps) { open_bytes(fixture::bytes(ps)); }

    // Reads the page at the handle's position and shows it, as the browse screen does.
    void read()
    {
        page_reread(rs, handle.tell());
        draw_page(rs);
    }

    // The slots from the first empty one on must be empty, in the page and the box; the
    // line of the End of File text is the one of that kind.
    void expect_filled(int n)
    {
        for (int k = 0; k < page_slots; ++k) {
            auto i = std::size_t(k);
            const page_line& line = rs.view.shown.lines[i];
            if (k < n) {
                EXPECT_FALSE(line.text.empty()) << "slot " << k;
                EXPECT_NE(line.kind, line_kind::empty) << "slot " << k;
                EXPECT_EQ(line.kind == line_kind::end_of_file, line.text == end_of_file_line) << "slot " << k;
                EXPECT_EQ(rs.view.list.str[i], line.text) << "slot " << k;
                EXPECT_EQ(rs.view.list.gone[i],
                          line.kind == line_kind::end_of_file || is_deleted(line.header, rs.file.board))
                    << "slot " << k;
            } else {
                EXPECT_TRUE(line.text.empty()) << "slot " << k;
                EXPECT_EQ(line.kind, line_kind::empty) << "slot " << k;
                EXPECT_TRUE(rs.view.list.str[i].empty()) << "slot " << k;
                EXPECT_EQ(line.header, net_header_rec{}) << "slot " << k;
            }
        }
        EXPECT_EQ(rs.view.list.last(), n - 1);
    }

    console::headless_scope scope;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
    runstate rs;
    file& handle = rs.file.handle;
};

}  // namespace

TEST_F(pages_test, empty_file_shows_only_the_end_of_file_line)
{
    open_bytes("");
    read();
    EXPECT_EQ(rs.view.shown.lines[0].text, end_of_file_line);
    EXPECT_EQ(std::string(end_of_file_line).size(), 65u);
    expect_filled(1);
    EXPECT_EQ(rs.view.shown.offset, 0);
    EXPECT_EQ(rs.view.shown.end, -1);
    EXPECT_EQ(std::uint32_t(rs.view.shown.end + 1), 0u);
    EXPECT_EQ(rs.view.shown.lines[0].header, net_header_rec{});
    // Drawn highlighted on the first row of the box.
    EXPECT_EQ(testsupport::row_bytes(4, 3, 67), end_of_file_line);
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x4F);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x3E);
}

// The reader is pure: it draws nothing, and the labels it is given number the lines,
// mark this system's packets LOCAL and name the board's types.
TEST_F(pages_test, the_reader_draws_nothing_and_labels_the_lines_as_told)
{
    const fixture::packet own = fixture::email(1, 7, 2, 3, "mine");
    const fixture::packet marked = fixture::email(4, 5, 6, 7, "", wwiv5_deleted_marker);
    open_packets({own, marked});
    console::textattr(0x1F);
    console::clrscr();
    const std::string text_before = testsupport::screen_text(1, 1, 80, 24);
    const std::string attrs_before = testsupport::attr_map(1, 1, 80, 24);

    const page p = read_page(handle, {2, 7, board_kind::wwiv5});
    EXPECT_EQ(testsupport::screen_text(1, 1, 80, 24), text_before);
    EXPECT_EQ(testsupport::attr_map(1, 1, 80, 24), attrs_before);

    EXPECT_EQ(p.lines[0].kind, line_kind::packet);
    EXPECT_EQ(p.lines[0].text, listline(41, p.lines[0].header, 7, board_kind::wwiv5));
    EXPECT_EQ(p.lines[0].text.substr(66), "LOCAL");
    EXPECT_EQ(p.lines[1].kind, line_kind::packet);
    EXPECT_EQ(p.lines[1].text, listline(42, p.lines[1].header, 7, board_kind::wwiv5));
    EXPECT_NE(p.lines[1].text.find("--DELETED--"), std::string::npos) << "WWIV 5's mark named on its board";
    EXPECT_EQ(p.lines[2].kind, line_kind::end_of_file);
    EXPECT_EQ(p.lines[2].offset_in_page, size_of({own, marked}));
    for (int k = 3; k < page_slots; ++k) EXPECT_EQ(p.lines[std::size_t(k)].kind, line_kind::empty) << "line " << k;
    EXPECT_EQ(packets_on(p), 2);
    EXPECT_TRUE(ends_short(p));
}

TEST_F(pages_test, nineteen_packets_and_the_end_of_file_line)
{
    auto ps = numbered(19);
    open_packets(ps);
    read();
    expect_filled(20);
    std::int64_t at = 0;
    for (int k = 0; k < 19; ++k) {
        auto i = std::size_t(k);
        EXPECT_EQ(rs.view.shown.lines[i].offset_in_page, at) << "slot " << k;
        EXPECT_EQ(rs.view.shown.lines[i].header.fromuser, k + 1);
        EXPECT_EQ(rs.view.shown.lines[i].text,
                  list_line_text(k, rs.view.shown.lines[i].header, rs.view.page_number, rs.run.local_node));
        at += std::int64_t(packet_size(rs.view.shown.lines[i].header));
    }
    EXPECT_EQ(rs.view.shown.lines[19].text, end_of_file_line);
    EXPECT_EQ(rs.view.shown.lines[19].offset_in_page, size_of(ps));
    EXPECT_EQ(rs.view.shown.end, size_of(ps) - 1);
    // The end-of-file line on the last row, in the colour of its kind.
    EXPECT_EQ(testsupport::row_bytes(23, 3, 67), end_of_file_line);
    EXPECT_EQ(testsupport::attr_at(3, 23), 0x3C);
    EXPECT_EQ(testsupport::row_bytes(5, 3, 73), rs.view.shown.lines[1].text);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x3E);
}

TEST_F(pages_test, twenty_packets_fill_the_page_without_the_end_of_file_line)
{
    auto ps = numbered(20);
    open_packets(ps);
    read();
    expect_filled(20);
    EXPECT_EQ(rs.view.shown.lines[19].header.fromuser, 20);
    EXPECT_NE(rs.view.shown.lines[19].text, end_of_file_line);
    // The browse loop sees no further page: the file is not longer than end + 1.
    EXPECT_EQ(rs.view.shown.end + 1, size_of(ps));
    EXPECT_EQ(handle.tell(), size_of(ps));
}

TEST_F(pages_test, later_pages_start_where_the_last_ended)
{
    struct page_case {
        int packets;
        int second_page_lines;
        bool end_line;
    };
    for (auto c : {page_case{21, 2, true}, page_case{40, 20, false}}) {
        SCOPED_TRACE(c.packets);
        handle.close();
        auto ps = numbered(c.packets);
        open_packets(ps);
        rs.view.page_number = 0;
        read();
        const std::int64_t next = rs.view.shown.end + 1;
        ASSERT_LT(next, size_of(ps));
        ASSERT_EQ(handle.seek(next), next);
        rs.view.page_number = 1;
        read();
        EXPECT_EQ(rs.view.shown.offset, next);
        expect_filled(c.second_page_lines);
        EXPECT_EQ(rs.view.shown.lines[0].header.fromuser, 21);
        EXPECT_EQ(rs.view.shown.lines[0].text.substr(0, 5), " 21  ");
        EXPECT_EQ(rs.view.shown.lines[0].text,
                  list_line_text(0, rs.view.shown.lines[0].header, rs.view.page_number, rs.run.local_node));
        EXPECT_EQ(rs.view.shown.lines[std::size_t(c.second_page_lines - 1)].text == end_of_file_line, c.end_line);
        EXPECT_EQ(rs.view.shown.end + 1, size_of(ps));
    }
}

TEST_F(pages_test, a_short_header_counts_as_a_packet_with_zeros_for_the_rest)
{
    net_header_rec h;
    h.tosys = 0x0201;
    h.touser = 0x0403;
    h.fromsys = 0x0605;
    h.fromuser = 0x0807;
    h.main_type = 2;
    h.minor_type = 0x0C0B;
    h.length = 0x11223344;
    auto bytes = encode_header(h);
    open_bytes(std::string(bytes.begin(), bytes.begin() + 10));
    read();
    net_header_rec want;
    want.tosys = h.tosys;
    want.touser = h.touser;
    want.fromsys = h.fromsys;
    want.fromuser = h.fromuser;
    want.main_type = 2;
    EXPECT_EQ(rs.view.shown.lines[0].header, want);
    EXPECT_EQ(rs.view.shown.lines[0].text, listline(1, want, rs.run.local_node));
    EXPECT_EQ(rs.view.shown.lines[1].text, end_of_file_line);
    EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, 10);
    expect_filled(2);
    EXPECT_EQ(rs.view.shown.end, 9);
}

TEST_F(pages_test, a_short_header_uses_the_lengths_it_holds)
{
    // 20 bytes of header: list_len is read, length (bytes 18 to 21) only half.
    fixture::packet p = fixture::email(1, 2, 3, 4, "");
    p.h.list_len = 2;
    p.h.length = 0x77770105;  // the high half lies beyond the bytes read
    p.keep_lengths = true;
    auto whole = fixture::bytes(p);
    open_bytes(fixture::bytes(numbered(1)) + whole.substr(0, 20));
    read();
    const std::int64_t first = size_of(numbered(1));
    EXPECT_EQ(rs.view.shown.lines[1].header.list_len, 2);
    EXPECT_EQ(rs.view.shown.lines[1].header.length, 0x0105u);
    EXPECT_EQ(rs.view.shown.lines[2].offset_in_page, first + 20 + 4 + 0x105);
    EXPECT_EQ(rs.view.shown.lines[2].text, end_of_file_line);
    expect_filled(3);
}

TEST_F(pages_test, destination_lists_are_skipped_whatever_tosys_holds)
{
    for (std::uint16_t tosys : {std::uint16_t(0), std::uint16_t(7)}) {
        SCOPED_TRACE(tosys);
        handle.close();
        fixture::packet multi = fixture::email(5, 6, 7, tosys, "body!");
        multi.list = {100, 200, 300};
        open_packets({multi, fixture::email(9, 9, 9, 9, "next")});
        read();
        EXPECT_EQ(rs.view.shown.lines[0].header.list_len, 3);
        EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, 24 + 6 + 5);
        EXPECT_EQ(rs.view.shown.lines[1].header.fromuser, 9);
        EXPECT_EQ(rs.view.shown.lines[2].text, end_of_file_line);
        expect_filled(3);
    }
}

TEST_F(pages_test, a_length_past_the_end_of_the_file_ends_the_page)
{
    fixture::packet p = fixture::email(1, 1, 1, 1, "short");
    p.h.length = 1000;
    p.keep_lengths = true;
    open_packets({p});
    read();
    EXPECT_EQ(rs.view.shown.lines[1].text, end_of_file_line);
    expect_filled(2);
    EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, 24 + 1000);
    // end lies past the end of the file, so no page follows.
    EXPECT_EQ(rs.view.shown.end, 24 + 1000 - 1);
    EXPECT_GT(rs.view.shown.end + 1, handle.length());
}

TEST_F(pages_test, offsets_beyond_four_gigabytes)
{
    // Two packets of the largest length, the file sparse: the third header lies past
    // 8 GB. Reading the bodies would take minutes; skipping them takes nothing.
    const std::int64_t big = 4294967295LL;
    fixture::packet p = fixture::email(1, 1, 1, 1, "");
    p.h.length = std::uint32_t(big);
    p.keep_lengths = true;
    auto h1 = fixture::bytes(p);
    auto h3 = fixture::bytes(fixture::email(3, 3, 3, 3, "end"));
    fixture::write_file(path, h1);
    {
        file w;
        ASSERT_TRUE(w.open(path, O_RDWR));
        const std::int64_t second = 24 + big;
        if (w.seek(second) != second || w.write(h1.data(), h1.size()) != 24 || w.seek(2 * second) != 2 * second ||
            w.write(h3.data(), h3.size()) != std::int64_t(h3.size()))
            GTEST_SKIP() << "no sparse files of 8 GB here";
    }
    ASSERT_TRUE(handle.open(path, O_RDWR));
    read();
    EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, 24 + big);
    EXPECT_EQ(rs.view.shown.lines[2].offset_in_page, 2 * (24 + big));
    EXPECT_EQ(rs.view.shown.lines[2].header.fromuser, 3);
    EXPECT_EQ(rs.view.shown.lines[3].text, end_of_file_line);
    expect_filled(4);
    EXPECT_EQ(rs.view.shown.end + 1, handle.length());
}

TEST_F(pages_test, a_page_starts_at_the_current_position)
{
    auto ps = numbered(3);
    open_packets(ps);
    const std::int64_t second = size_of(numbered(1));
    ASSERT_EQ(handle.seek(second), second);
    read();
    EXPECT_EQ(rs.view.shown.offset, second);
    EXPECT_EQ(rs.view.shown.lines[0].offset_in_page, 0);
    EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, std::int64_t(packet_size(rs.view.shown.lines[0].header)));
    EXPECT_EQ(rs.view.shown.lines[0].header.fromuser, 2);
    expect_filled(3);
}

TEST_F(pages_test, rereading_resets_the_record_and_the_highlight)
{
    open_packets(numbered(19));
    read();
    rs.view.highlighted = 5;
    // The same file, now shorter: the old lines must be gone.
    handle.close();
    open_packets(numbered(2));
    read();
    EXPECT_EQ(rs.view.highlighted, 0);
    expect_filled(3);
    EXPECT_EQ(rs.view.shown.lines[2].text, end_of_file_line);
    EXPECT_EQ(rs.view.shown.lines[3].offset_in_page, 0);
    // The box was drawn again: rows below the page are blank.
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x4F);
    EXPECT_EQ(testsupport::row_bytes(8, 3, 78), std::string(76, ' '));
    EXPECT_EQ(testsupport::attr_at(3, 8), 0x3E);
}

TEST_F(pages_test, a_failing_read_ends_the_page_like_the_end_of_the_file)
{
    fixture::write_packets(path, numbered(3));
    ASSERT_TRUE(handle.open(path, O_WRONLY));  // every read fails
    read();
    EXPECT_EQ(rs.view.shown.lines[0].text, end_of_file_line);
    expect_filled(1);
    EXPECT_EQ(rs.view.shown.end, -1);
}

TEST_F(pages_test, a_handle_that_cannot_seek_ends_the_page_after_its_packet)
{
    // A pipe delivers the header, but the body cannot be skipped by position.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ASSERT_TRUE(handle.open(path, O_RDWR));
    auto first = fixture::bytes(fixture::email(8, 9, 1, 2, "body"));
    ASSERT_EQ(::write(handle.fd(), first.data(), first.size()), std::int64_t(first.size()));
    read();
    EXPECT_EQ(rs.view.shown.lines[0].header.fromuser, 8);
    EXPECT_EQ(rs.view.shown.lines[1].text, end_of_file_line);
    EXPECT_EQ(rs.view.shown.lines[1].offset_in_page, 24 + 4);
    expect_filled(2);
}

namespace {

struct io_counters {
    long long rchar = -1;  // bytes this process has read
    long long syscr = -1;  // read calls it has made
};

io_counters read_io_counters()
{
    io_counters c;
    int fd = ::open("/proc/self/io", O_RDONLY);
    if (fd < 0) return c;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return c;
    buf[n] = '\0';
    if (const char* p = std::strstr(buf, "rchar:")) std::sscanf(p, "rchar: %lld", &c.rchar);
    if (const char* p = std::strstr(buf, "syscr:")) std::sscanf(p, "syscr: %lld", &c.syscr);
    return c;
}

}  // namespace

TEST_F(pages_test, bodies_are_skipped_not_read)
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= 21; ++i) ps.push_back(fixture::email(std::uint16_t(i), 1, 1, 1, std::string(200000, 'b')));
    open_packets(ps);
    const io_counters before = read_io_counters();
    if (before.rchar < 0 || before.syscr < 0) GTEST_SKIP() << "no /proc/self/io here";
    read();
    const io_counters after = read_io_counters();
    expect_filled(20);
    // Twenty header reads, and the one read of the counters themselves.
    EXPECT_LE(after.syscr - before.syscr, 20 + 1);
    EXPECT_LE(after.rchar - before.rchar, 20 * 24 + 1024);
}

// The list box draws from copies: a page replaced, its strings freed, leaves the lines
// on the screen as they were until the next page is shown.
TEST_F(pages_test, the_list_box_keeps_its_own_copies_of_the_lines)
{
    open_packets(numbered(2));
    read();
    const std::string first = rs.view.shown.lines[0].text;
    const std::string end = rs.view.shown.lines[2].text;
    rs.view.shown = page{};
    rs.view.list.draw(rs.view.highlighted);
    EXPECT_EQ(testsupport::row_bytes(4, 3, 2 + int(first.size())), first);
    EXPECT_EQ(testsupport::row_bytes(6, 3, 2 + int(end.size())), end);
}
