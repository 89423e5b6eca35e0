#include "packet/textscan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char* width_name(scan_width w)
{
    switch (w) {
    case scan_width::portable: return "portable";
    case scan_width::avx2: return "avx2";
    case scan_width::avx512: return "avx512";
    }
    return "?";
}

// The rule spelled out one byte at a time: A-Z are a-z, every other byte itself.
std::size_t first_by_hand(const std::string& hay, const std::string& needle)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    if (needle.empty() || hay.size() < needle.size()) return hay.size();
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && fold(hay[i + j]) == fold(needle[j])) ++j;
        if (j == needle.size()) return i;
    }
    return hay.size();
}

std::size_t find_in(const folded_text& t, const std::string& hay)
{
    return t.find(reinterpret_cast<const std::uint8_t*>(hay.data()), hay.size());
}

}  // namespace

// Each scan width the processor has, on texts placed at every start of haystacks of
// every length up to past two rounds of the widest scan, among near misses: the first
// place found is the first place there is.
TEST(text_scan, every_width_finds_the_first_place_wherever_the_text_lies)
{
    const std::vector<std::string> needles = {
        "q",     "Zq",   "the",     "zq#not-in-any-body#qz",      std::string(70, 'a') + "B",
        "x\xC1", "\x80", "[z]\x03", std::string(140, 'e') + "Q#",
    };
    std::mt19937 rng(7);
    for (scan_width w : folded_text::available()) {
        for (const std::string& needle : needles) {
            const folded_text t(needle, w);
            // Haystacks made of the needle's own bytes, both cases, and a few others:
            // partial matches and probe hits that fail the whole compare abound.
            std::string pool = needle + "QZ#xX \xE1\xA0";
            for (char c : needle)
                if (c >= 'a' && c <= 'z') pool.push_back(char(c - 32));
            for (std::size_t len = 0; len <= 300; len += len < 40 ? 1 : 7) {
                std::string hay(len, ' ');
                for (char& c : hay) c = pool[rng() % pool.size()];
                ASSERT_EQ(find_in(t, hay), first_by_hand(hay, needle))
                    << width_name(w) << " '" << needle << "' in a random haystack of " << len;
                if (len < needle.size()) continue;
                for (std::size_t at = 0; at + needle.size() <= len; at += 1 + at / 16) {
                    std::string planted = hay;
                    for (std::size_t j = 0; j < needle.size(); ++j)  // in mixed case
                        planted[at + j] = (j % 2 && needle[j] >= 'a' && needle[j] <= 'z') ? char(needle[j] - 32)
                                                                                          : needle[j];
                    ASSERT_EQ(find_in(t, planted), first_by_hand(planted, needle))
                        << width_name(w) << " '" << needle << "' planted at " << at << " of " << len;
                }
            }
        }
    }
}

TEST(text_scan, only_the_letters_a_to_z_fold)
{
    struct row {
        std::string needle, hay;
        bool hit;
    };
    // Bytes one bit 0x20 apart that are not ASCII letters stay apart, the bit being what
    // the scan sets to join the two cases of a letter.
    const std::vector<row> rows = {
        {"Packet", "xx nETpacKET", true},
        {"@", "`", false},
        {"`", "@", false},
        {"[", "{", false},
        {"\xC1", "\xE1", false},
        {"\x80", "\x87", false},
        {"\x80", "\x80", true},
        {"zZ", "Zz", true},
        {"^", "~", false},
    };
    for (scan_width w : folded_text::available())
        for (const row& r : rows) {
            // Long enough for the vector rounds, the row's bytes at the end.
            const std::string hay = std::string(200, '.') + r.hay;
            EXPECT_EQ(find_in(folded_text(r.needle, w), hay) != hay.size(), r.hit)
                << width_name(w) << " '" << r.needle << "' in '" << r.hay << "'";
        }
}

TEST(text_scan, probes_go_to_the_rarest_bytes)
{
    const folded_text t("the#x");
    EXPECT_EQ(t.first_probe(), 3u);   // '#' is the rarest
    EXPECT_EQ(t.second_probe(), 4u);  // then 'x'
    const folded_text one("a");
    EXPECT_EQ(one.first_probe(), 0u);
    EXPECT_EQ(one.second_probe(), 0u);
    EXPECT_EQ(folded_text("").find(reinterpret_cast<const std::uint8_t*>("abc"), 3), 3u);
}

// A body fed in two pieces, cut at every place: a match across the cut is found as one
// within a piece, past the vector rounds of both pieces.
TEST(text_scan, body_search_finds_the_text_across_every_cut)
{
    const std::string needle = "Lost#Packet";
    std::string body(260, 'k');
    body.replace(130, needle.size(), "LOST#packet");
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        body_search bs(needle);
        const auto* d = reinterpret_cast<const std::uint8_t*>(body.data());
        const bool hit = bs.feed(d, cut) || bs.feed(d + cut, body.size() - cut);
        EXPECT_TRUE(hit) << "cut at " << cut;
    }
    body_search bs(needle);
    const std::string near = body.substr(0, 135) + "x" + body.substr(136);
    const auto* d = reinterpret_cast<const std::uint8_t*>(near.data());
    EXPECT_FALSE(bs.feed(d, 134) || bs.feed(d + 134, near.size() - 134));
}
