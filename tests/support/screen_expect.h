// Assertions on a tmux session whose failure message carries the screen as it stood when
// the check gave up, so a test need not append the pane by hand to every check:
//     ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/tmux.h"

namespace e2e {

// The screen shows the text within the deadline (session::wait_text).
::testing::AssertionResult shows(session& s, const std::string& utf8, double seconds = 10);
// The screen reaches the state within the deadline (session::wait_for).
::testing::AssertionResult reaches(session& s, const std::function<bool(const screen&)>& pred, double seconds = 10);
// The program ends by exit with this code within the deadline (session::wait_exit).
::testing::AssertionResult exits_with(session& s, int code, double seconds = 10);
// The program in the pane has ended within the deadline (session::wait_ended).
::testing::AssertionResult ended(session& s, double seconds = 10);
// One capture, now, holds (or lacks) the text (screen::contains).
::testing::AssertionResult on_screen(session& s, const std::string& utf8);
::testing::AssertionResult not_on_screen(session& s, const std::string& utf8);
// The plain pane text (session::pane_text), now, holds (or lacks) the text.
::testing::AssertionResult pane_has(session& s, const std::string& text);
::testing::AssertionResult pane_lacks(session& s, const std::string& text);

}  // namespace e2e
