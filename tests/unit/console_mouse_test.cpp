// Mouse reports decoded with the keys, the new keys of find and jump, and telling a
// double click from two clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keydecode.h"
#include "console/keys.h"
#include "console/mouse.h"

namespace {

using console::mouse_event;
using console::mouse_kind;
namespace key = console::key;

struct byte_case {
    const char* name;
    std::string in;
    std::vector<int> want;
};

TEST(console_mouse, reports_decode_to_events_and_everything_else_of_the_mouse_is_swallowed)
{
    const int click_5_7 = mouse_event(mouse_kind::click, 5, 7);
    // In the SGR form a final 'M' is a press and 'm' a release; 16 added to the button is Ctrl, 32
    // is motion, and 64 and 65 are the wheel. The X10 form sends button, column and row as three
    // bytes, each raised by 32: blank, '%' and the quote are 32, 37 and 39, so button 0 at 5, 7.
    // Those three must be taken by count, since "OA" there is column 47, row 33 and not the tail
    // of an arrow key.
    const std::vector<byte_case> cases = {
        {"sgr left press", "\x1b[<0;5;7M", {click_5_7}},
        {"sgr left release", "\x1b[<0;5;7m", {}},
        {"sgr press and release", "\x1b[<0;5;7M\x1b[<0;5;7m", {click_5_7}},
        {"sgr ctrl-click is a click", "\x1b[<16;5;7M", {click_5_7}},
        {"sgr right and middle press", "\x1b[<2;5;7M\x1b[<1;5;7M", {}},
        {"sgr drag", "\x1b[<32;6;7M", {}},
        {"sgr wheel",
         "\x1b[<64;80;25M\x1b[<65;1;1M",
         {mouse_event(mouse_kind::wheel_up, 80, 25), mouse_event(mouse_kind::wheel_down, 1, 1)}},
        {"sgr big cells", "\x1b[<0;200;100M", {mouse_event(mouse_kind::click, 200, 100)}},
        {"sgr cut short", "\x1b[<0;5", {}},
        {"sgr then a key", "\x1b[<0;5;7Mq", {click_5_7, 'q'}},
        {"x10 left press", "\x1b[M %'", {click_5_7}},
        {"x10 release", "\x1b[M#%'", {}},
        {"x10 wheel down", "\x1b[Ma%'", {mouse_event(mouse_kind::wheel_down, 5, 7)}},
        {"x10 then a key", "\x1b[M %'x", {click_5_7, 'x'}},
        {"x10 cut short", "\x1b[M %", {}},
        {"x10 bytes that look like a sequence are coordinates",
         "\x1b[M`OAq",
         {mouse_event(mouse_kind::wheel_up, 47, 33), 'q'}},
        // The keys of find and jump, as xterm, tmux and rxvt send them.
        {"ctrl-home ctrl-end", "\x1b[1;5H\x1b[1;5F", {key::ctrl_home, key::ctrl_end}},
        {"ctrl-pgup ctrl-pgdn", "\x1b[5;5~\x1b[6;5~", {key::ctrl_pgup, key::ctrl_pgdn}},
        {"rxvt ctrl keys",
         "\x1b[7^\x1b[8^\x1b[5^\x1b[6^",
         {key::ctrl_home, key::ctrl_end, key::ctrl_pgup, key::ctrl_pgdn}},
        {"alt letters",
         "\x1b"
         "f\x1b"
         "n\x1b"
         "g\x1b"
         "I",
         {key::alt_f, key::alt_n, key::alt_g, key::alt_i}},
        {"f3", "\x1bOR\x1b[13~", {key::f3, key::f3}},
    };
    for (const auto& c : cases) EXPECT_EQ(console::decode_bytes(c.in), c.want) << c.name;
}

// An event packs kind, column and row into one int that travels with the key codes, so is_mouse
// must tell it from every kind of key, and from the -1 of an empty decoder.
TEST(console_mouse, events_carry_kind_and_cell_and_are_no_key)
{
    int e = mouse_event(mouse_kind::wheel_up, 80, 25);
    EXPECT_TRUE(console::is_mouse(e));
    EXPECT_EQ(console::mouse_kind_of(e), mouse_kind::wheel_up);
    EXPECT_EQ(console::mouse_x(e), 80);
    EXPECT_EQ(console::mouse_y(e), 25);
    for (int k : {int('a'), key::esc, key::ctrl_break, key::f12, key::del, -1}) EXPECT_FALSE(console::is_mouse(k)) << k;
}

TEST(console_mouse, a_second_click_on_the_same_cell_soon_after_is_a_double_click)
{
    const int a = mouse_event(mouse_kind::click, 5, 7);
    const int b = mouse_event(mouse_kind::click, 6, 7);
    const int dbl = mouse_event(mouse_kind::double_click, 5, 7);
    // One memory serves all the steps, so their order matters: each result depends on the clicks
    // before it.
    console::click_memory m;
    struct step {
        int in;
        std::int64_t at;
        int want;
    };
    // A gap of 200 makes a double click, one of 500 doesn't. The double at 1200 uses up its first
    // click, so the click at 1300 is single though only 100 later. The click at 2100 pairs with
    // the one at 2000 across the key at 2050. Keys and wheel events come back unchanged.
    const step steps[] = {
        {a, 1000, a},
        {a, 1200, dbl},
        {a, 1300, a},  // a third click starts afresh
        {a, 1800, a},  // too late for a double
        {b, 1900, b},
        {a, 2000, a},  // another cell between
        {'x', 2050, 'x'},
        {a, 2100, dbl},  // keys do not count
        {mouse_event(mouse_kind::wheel_up, 5, 7), 2200, mouse_event(mouse_kind::wheel_up, 5, 7)},
    };
    for (const step& s : steps) EXPECT_EQ(console::resolve_click(m, s.in, s.at), s.want) << "at " << s.at;
}

}  // namespace
