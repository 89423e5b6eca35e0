// Where the screen model is shown and keys come from. Two realisations: the real
// terminal (ncursesw) and the headless terminal of the tests.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

namespace console {

// Thrown from a key read when the operator asks to quit (Q or Ctrl-C) while the window is
// too small to show the screen: whatever waited for the key cannot be seen, so the run
// ends as after Q, from wherever it was.
struct quit_request {};

// Thrown by the real terminal's key reads once a deferred SIGHUP has come (defer_hangup).
struct terminal_hangup {
    int signal;
};

class terminal {
public:
    virtual ~terminal() = default;

    // Shows the model, entering the full screen first when it is not up.
    virtual void present(const screen_model& model) = 0;
    // Blocks for one key: a character code 1..255, or ext_key(scan).
    virtual int read_key() = 0;
    // Waits at most ms milliseconds for one key; key::none when none came.
    virtual int read_key_within(int ms) = 0;
    // As read_key_within (ms < 0 waits for ever), and watched as soon as fd has
    // something to read: a key and the descriptor in one wait.
    virtual int read_key_watching(int ms, int fd) = 0;
    // A key that has already arrived, or key::none: never waits. For long work that a
    // key may stop.
    virtual int poll_key() { return -1; }
    // The rows of the window the screen is shown in, now.
    virtual int window_rows() = 0;
    virtual void beep() = 0;
    // Leaves the full screen; the user's normal screen is back.
    virtual void leave() = 0;
    virtual bool is_up() const = 0;
    // Runs a program in the foreground on the user's normal screen and waits for it;
    // a notice that is not empty is shown on that screen, cleared, before it starts.
    // Returns its wait status, or -1 with errno set when it could not be started.
    virtual int run_foreground(const std::vector<std::string>& argv, const std::string& notice) = 0;
};

}  // namespace console
