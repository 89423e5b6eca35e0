// The terminal of the unit tests: keys come from a script, nothing is shown. A script
// that runs dry throws script_exhausted, so a test fails instead of hanging.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace console {

struct script_exhausted : std::runtime_error {
    script_exhausted() : std::runtime_error("headless terminal: the key script ran dry") {}
};

class headless_terminal : public terminal {
public:
    void present(const screen_model& model) override;
    int read_key() override;
    // A key::none in the script stands for a wait that ran out: it takes ms of real
    // time, so code that polls something else meanwhile sees the time pass. A blocking
    // read passes over it.
    int read_key_within(int ms) override;
    // As read_key_within; a key::none in the script waits up to ms for fd instead, and
    // hands out watched when it became readable (a wait for ever is held to 5 s).
    int read_key_watching(int ms, int fd) override;
    int poll_key() override;
    int window_rows() override { return rows; }
    void beep() override { ++beeps; }
    void leave() override { up = false; }
    bool is_up() const override { return up; }
    // There is no normal screen here: the notice is kept in last_notice.
    int run_foreground(const std::vector<std::string>& argv, const std::string& notice) override;

    // Queues keys: character codes, or ext_key(scan) for extended keys.
    void keys(std::initializer_list<int> ks) { script.insert(script.end(), ks); }
    void keys(const std::vector<int>& ks) { script.insert(script.end(), ks.begin(), ks.end()); }
    // Queues each byte of the text as a character key.
    void type(const std::string& text);

    std::deque<int> script;
    // Keys that arrive while the program works: poll_key takes them, read_key never.
    std::deque<int> typed_meanwhile;
    std::string last_notice;
    int rows = 24;  // the window's height, as console::fit_window reads it
    int beeps = 0;
    int presents = 0;
    int keys_read = 0;
    bool up = false;
};

// Installs a headless terminal for the lifetime of the object and resets the screen.
class headless_scope {
public:
    headless_scope();
    ~headless_scope();
    headless_scope(const headless_scope&) = delete;
    headless_scope& operator=(const headless_scope&) = delete;
    headless_terminal term;
};

}  // namespace console
