/*
 * Turns checks on a terminal session into gtest results whose failure text ends with the pane as
 * plain text. The timed checks let the session poll until the state arrives or the deadline
 * passes, while the immediate ones take a single capture. Most build their failure through one
 * shared helper, which reads the pane only once the check has failed, so a passing check costs no
 * extra tmux call. The pane text checks instead search and print the same string.
 */
#include "support/screen_expect.h"

#include <optional>
#include <sstream>

namespace e2e {

namespace {

::testing::AssertionResult failure_with_pane(session& s, const std::string& what)
{
    return ::testing::AssertionFailure() << what << "\n" << s.pane_text();
}

// Stream formatting drops trailing zeros, so the default deadline of 10 reads "10 s" and 0.5 reads
// "0.5 s"; std::to_string would give "10.000000".
std::string seconds_text(double seconds)
{
    std::ostringstream out;
    out << seconds << " s";
    return out.str();
}

}  // namespace

::testing::AssertionResult shows(session& s, const std::string& utf8, double seconds)
{
    if (s.wait_text(utf8, seconds)) return ::testing::AssertionSuccess();
    return failure_with_pane(s, "the screen did not show \"" + utf8 + "\" within " + seconds_text(seconds) + ":");
}

::testing::AssertionResult reaches(session& s, const std::function<bool(const screen&)>& pred, double seconds)
{
    if (s.wait_for(pred, seconds)) return ::testing::AssertionSuccess();
    return failure_with_pane(s, "the screen did not reach the state within " + seconds_text(seconds) + ":");
}

::testing::AssertionResult exits_with(session& s, int code, double seconds)
{
    std::optional<int> got = s.wait_exit(seconds);
    // An empty optional never equals an int, so a timeout or a death by signal fails here for any
    // expected code, 0 included.
    if (got == code) return ::testing::AssertionSuccess();
    // wait_exit returns nothing both for a timeout and for a signal, so exit_signal is asked to
    // tell the two apart.
    std::string how = got               ? "it exited with " + std::to_string(*got)
                      : s.exit_signal() ? "a signal " + std::to_string(*s.exit_signal()) + " ended it"
                                        : "it still ran after " + seconds_text(seconds);
    return failure_with_pane(s, "expected exit code " + std::to_string(code) + ", but " + how + ":");
}

::testing::AssertionResult ended(session& s, double seconds)
{
    if (s.wait_ended(seconds)) return ::testing::AssertionSuccess();
    return failure_with_pane(s, "the program still ran after " + seconds_text(seconds) + ":");
}

::testing::AssertionResult on_screen(session& s, const std::string& utf8)
{
    if (s.capture().contains(utf8)) return ::testing::AssertionSuccess();
    return failure_with_pane(s, "the screen does not show \"" + utf8 + "\":");
}

::testing::AssertionResult not_on_screen(session& s, const std::string& utf8)
{
    if (!s.capture().contains(utf8)) return ::testing::AssertionSuccess();
    return failure_with_pane(s, "the screen shows \"" + utf8 + "\":");
}

::testing::AssertionResult pane_has(session& s, const std::string& text)
{
    // The pane is read once and kept, so the message prints the very text that was searched and
    // not a later state.
    std::string pane = s.pane_text();
    if (pane.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pane does not hold \"" << text << "\":\n" << pane;
}

::testing::AssertionResult pane_lacks(session& s, const std::string& text)
{
    std::string pane = s.pane_text();
    if (pane.find(text) == std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pane holds \"" << text << "\":\n" << pane;
}

}  // namespace e2e
