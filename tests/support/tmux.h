// The end-to-end driver: runs a program in its own tmux server at an exact size, sends
// keys, and reads the screen back cell by cell with DOS attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct tcell {
    std::string ch;            // UTF-8 of the glyph; empty for the right half of a wide one
    std::uint8_t attr = 0x07;  // DOS attribute: background x 16 + foreground
    bool explicit_fg = false;  // false where the terminal's default colour was used
    bool explicit_bg = false;
    // The rendition as the terminal holds it, for terminals without colours.
    bool bold = false;
    bool dim = false;
    bool underline = false;
    bool reverse = false;
};

struct screen {
    std::vector<std::vector<tcell>> cells;  // [row 0..rows-1][col 0..cols-1]
    int cursor_x = 1;                       // 1-based, as tmux reported it at capture
    int cursor_y = 1;
    bool cursor_visible = true;

    std::string row(int y) const;           // 1-based row, every cell as UTF-8
    std::string text() const;               // rows joined with '\n'
    std::string ch(int x, int y) const;     // 1-based; "" off the screen
    std::uint8_t attr(int x, int y) const;  // 1-based; 0 off the screen
    bool contains(const std::string& utf8) const;
};

struct options {
    std::vector<std::string> argv;                         // program and arguments
    std::string cwd;                                       // empty: current dir
    std::vector<std::pair<std::string, std::string>> env;  // extra environment
    int cols = 80, rows = 24;                              // the default size of most terminal emulators
    std::string term = "tmux-256color";
};

// Turns what `tmux capture-pane -e -p` printed into cells (exposed for its own tests).
screen parse_capture(const std::string& captured, int cols, int rows);

class session {
public:
    explicit session(const options& o);  // own tmux server (-L unique socket, -f /dev/null)
    ~session();                          // kills the server
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    void send(const std::string& keys);       // tmux key names, space separated: "Down F1 C-c"
    void type(const std::string& literal);    // send-keys -l
    void send_bytes(const std::string& raw);  // each byte sent as its hex code (send-keys -H)
    screen capture();                         // capture-pane -e -p, parsed
    bool wait_for(const std::function<bool(const screen&)>& pred, double seconds = 10);
    bool wait_text(const std::string& utf8, double seconds = 10);
    // True once the program in the pane has ended (the pane stays, remain-on-exit).
    bool wait_ended(double seconds = 10);
    // The exit code once the program ended by exit; nullopt while it runs at the deadline
    // or when a signal ended it (exit_signal tells which).
    std::optional<int> wait_exit(double seconds = 10);
    std::optional<int> exit_signal();  // the signal that ended it, if any
    std::string pane_text();           // plain text, for failure messages
    void resize(int cols, int rows);
    int pane_pid();
    bool started() const { return !pane.empty(); }
    // Copies what the program writes to its terminal from now on into the file (appending);
    // an empty name stops copying.
    void record_output(const std::string& file);
    // A tmux format for the pane ("#{alternate_on}", "#{cursor_flag}" ...).
    std::string query(const std::string& fmt);

private:
    std::string socket;
    std::string socket_path;
    std::string pane;  // tmux pane id, e.g. "%0"
    int cols = 80;
    int rows = 24;
};

// Runs tmux with the arguments on no socket of ours (for checks like the version).
// Returns the exit status and what it printed on standard output.
std::pair<int, std::string> run_command(const std::vector<std::string>& argv);

}  // namespace e2e
