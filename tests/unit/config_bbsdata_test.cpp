// The node list: records decoded from their bytes, and the file read only when it is a
// regular file of a node list's size.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "config/bbsdata.h"
#include "fixture/fixture.h"

TEST(bbsdata, records_decode_at_their_offsets_and_the_first_of_a_node_counts)
{
    std::string bytes = fixture::bbsdata_net({{12, "Leaf BBS", 3, "555-555-1212", 2},
                                              {3, std::string(45, 'N'), 65535, "1234567890123456", -1},
                                              {12, "Leaf again", 4},
                                              {0, "", 0, "", 0}});
    bytes += std::string(67, 'x');  // a part record at the end
    const node_list l = node_list::decode(bytes);
    EXPECT_EQ(l.size(), 4u);
    const node_entry* leaf = l.find(12);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->name, "Leaf BBS");
    EXPECT_EQ(leaf->phone, "555-555-1212");
    EXPECT_EQ(leaf->forsys, 3);
    EXPECT_EQ(leaf->numhops, 2);
    EXPECT_EQ(leaf->group, 1);
    const node_entry* hub = l.find(3);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->name, std::string(40, 'N')) << "a name fills its 40 bytes, no NUL needed";
    EXPECT_EQ(hub->phone, "1234567890123");
    EXPECT_EQ(hub->forsys, no_route);
    EXPECT_EQ(hub->numhops, -1);
    EXPECT_NE(l.find(0), nullptr);
    for (std::uint16_t absent : {1, 2, 4, 11, 13, 65535}) EXPECT_EQ(l.find(absent), nullptr) << absent;
    EXPECT_EQ(node_list::decode("").size(), 0u);
    EXPECT_EQ(node_list::decode(std::string(67, '\0')).size(), 0u);
}

TEST(bbsdata, the_file_is_read_when_regular_and_refused_otherwise)
{
    fixture::tempdir t("kapsul-bbsdata");
    const std::string file = t / "bbsdata.net";

    node_list_read r = read_node_list(file);
    EXPECT_EQ(r.state, node_list_read::missing);

    fixture::write_file(file, fixture::bbsdata_net({{1, "One", 1}, {2, "Two", 1}}));
    r = read_node_list(file);
    ASSERT_EQ(r.state, node_list_read::ok) << r.why;
    EXPECT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list.find(2)->name, "Two");

    // A FIFO would block a plain open until a writer came: refused at once.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    r = read_node_list(file);
    EXPECT_EQ(r.state, node_list_read::unreadable);
    EXPECT_FALSE(r.why.empty());
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(read_node_list(file).state, node_list_read::unreadable);
    std::filesystem::remove(file);

    // More records than node numbers: not a node list, and not read into memory.
    fixture::write_file(file, std::string(bbsdata_records_max * bbsdata_record_size + 68, '\0'));
    r = read_node_list(file);
    EXPECT_EQ(r.state, node_list_read::unreadable);
    EXPECT_EQ(r.why, "too large for a node list");
    fixture::write_file(file, std::string(bbsdata_records_max * bbsdata_record_size, '\0'));
    EXPECT_EQ(read_node_list(file).state, node_list_read::ok);
}
