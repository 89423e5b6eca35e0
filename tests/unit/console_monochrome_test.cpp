/*
 * Checks, one attribute byte at a time, which mix of reverse, bold, faint and underline stands in
 * for the colours, then compares roles directly so that two of them cannot share a look unnoticed.
 */
#include <gtest/gtest.h>

#include "console/attrs.h"
#include "console/monochrome.h"

using console::mono_look;
using console::mono_look_of;

TEST(console_monochrome, roles_and_other_attributes_look_apart)
{
    struct tcase {
        const char* what;
        std::uint8_t attr;
        mono_look look;
    };
    // An empty look is what plain text, 0x07, gets. The bright bit alone does not mean bold: 0x7F,
    // white on light grey, gives reverse and bold, but 0x78, dark grey on the same ground, gives
    // reverse only.
    const tcase cases[] = {
        {"a list line", console::role::list_line, {}},
        {"the highlighted line", console::role::list_highlighted, {.reverse = true, .bold = true}},
        {"a deleted packet, the End of File line", console::role::list_gone, {.faint = true}},
        {"a selected line", console::role::list_selected, {.bold = true, .underline = true}},
        {"a selected line highlighted",
         console::role::list_selected_highlighted,
         {.reverse = true, .bold = true, .underline = true}},
        {"the frame and title", 0x70, {.reverse = true}},
        {"a box, dark grey on light grey", 0x78, {.reverse = true}},
        {"a box's bright edge", 0x7F, {.reverse = true, .bold = true}},
        {"a field inside a box", 0x1F, {.bold = true}},
        {"plain text", 0x07, {}},
        {"dark grey text", 0x08, {}},
        {"the blink bit over light grey", 0xF0, {.reverse = true}},
    };
    for (const tcase& c : cases) EXPECT_EQ(mono_look_of(c.attr), c.look) << c.what;
    // The highlight, a deleted line and a plain one never look alike, nor a box and a
    // field in it.
    EXPECT_NE(mono_look_of(console::role::list_highlighted), mono_look_of(console::role::list_line));
    EXPECT_NE(mono_look_of(console::role::list_gone), mono_look_of(console::role::list_line));
    // These two share reverse and bold, so the underline alone tells them apart.
    EXPECT_NE(mono_look_of(console::role::list_selected_highlighted), mono_look_of(console::role::list_highlighted));
}
