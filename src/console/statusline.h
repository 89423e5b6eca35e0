// One line of progress drawn in place on a terminal: a code page 437 text, bright, at
// most a few times a second, never wider than the terminal so it cannot wrap, and
// blanked before any other message is printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace console {

class status_line {
public:
    // Draws on fd when it is a terminal; otherwise show and blank do nothing.
    explicit status_line(int fd);
    ~status_line();
    status_line(const status_line&) = delete;
    status_line& operator=(const status_line&) = delete;

    bool shown_on_terminal() const { return fd_ >= 0; }
    // True when a line drawn now would be seen: on a terminal, and not only just after
    // the last one. Callers build the text only then.
    bool due() const;
    // Replaces the line with text.
    void show(const std::string& text);
    // Clears what was drawn and puts the cursor back at the start of the line.
    void blank();

private:
    int fd_ = -1;
    std::size_t width_ = 79;
    bool utf8_ = false;
    std::size_t drawn_ = 0;  // cells of the longest line drawn since the last blanking
    std::chrono::steady_clock::time_point last_{};
};

// Blanks the status line on the terminal, if one is up, so that a message starts clean.
void blank_status_line();

}  // namespace console
