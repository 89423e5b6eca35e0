// The console the rest of the program talks to: the screen model (screen.h), keys,
// pauses, plain messages and child programs, over whichever terminal is installed.
#pragma once

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {

// The terminal in use. Until one is installed the real terminal is used.
terminal& current_terminal();
// Installs a terminal (tests install a headless one); nullptr goes back to the real one.
void set_terminal(terminal* t);

// Switches to the 80x24 colour text mode: the model is reset and blank. The full screen
// itself comes up when the program first presents something it drew.
void video_init();

// While one lives, text is being typed at the cursor: the terminal shows its cursor (it
// is hidden everywhere else), and a key that is both an Alt key and a character
// (alt_or_char in keys.h) reads as the character. They nest.
class text_entry {
public:
    text_entry();
    ~text_entry();
    text_entry(const text_entry&) = delete;
    text_entry& operator=(const text_entry&) = delete;

private:
    bool was;
};

// Fits the screen to the terminal's window as it is now (screen.h: fit_rows). Called
// where the whole screen is drawn afresh: the main screen, the viewer.
void fit_window();

// Presents the model, then waits for a key: its character code, or 0 and then the scan
// code on the next call.
int getch();
// Reads one key whole (an extended key with its scan code) as one int. Mouse events
// are passed over.
int getkey();
// As getkey, and mouse events too (see keys.h).
int getevent();
// As getkey, but waits at most ms milliseconds: key::none when no key came.
int getkey_within(int ms);
// As getevent, but waits at most ms milliseconds (0: not at all): key::none when nothing
// came. Presents the model first, as getevent does.
int getevent_within(int ms);
// As getevent_within (ms < 0 waits for ever), and watched as soon as fd (a
// descriptor of the caller's, -1 for none) has something to read; a key that has arrived
// comes first.
int getevent_watching(int ms, int fd);
// A key typed meanwhile, or key::none at once when there is none.
int poll_key();
void delay(int ms);

// Shows the model now (getch does this before it blocks).
void present();
// For long work that draws progress: presents at most about 30 times a second.
void present_throttled();

// True while the program owns the full screen: plain messages go into the model.
bool full_screen_up();
// Leaves the full screen for good; later messages go to standard output.
void full_screen_end();

// Once asked for, SIGHUP (the terminal went away) does not end the program at once: the
// next key read throws terminal_hangup (terminal.h), so the run can end as Q ends it,
// with nothing drawn meanwhile. Until then SIGHUP is fatal like SIGTERM.
void defer_hangup();
// The hangup signal that came, or 0.
int hangup_signal();
// Ends the program by that signal (its default action), standard error given back first.
[[noreturn]] void end_by_signal(int sig);

// Plain messages (what the program prints on standard output): to standard output
// while the full screen is not up, into the model at the cursor, teletype style, while
// it is. A bell beeps either way. On standard output control characters other than
// line feed, carriage return and bell are made harmless (printable.h): the texts hold
// names from board files.
void message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void message_text(const std::string& text);
void beep();
// A name from a board file for a plain message: its line ends and bells are made
// harmless too while the full screen is not up, so it cannot start or overwrite a line.
// In the full screen the name is left as it is.
std::string message_name(const std::string& name);

// Runs a program in the foreground, the full screen left while it runs and repainted
// whole afterwards; notice, when not empty, stands on the cleared normal screen above
// what the program shows. Returns its wait status, or -1 with errno set.
int run_foreground(const std::vector<std::string>& argv, const std::string& notice = {});

}  // namespace console
