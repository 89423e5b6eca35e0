// Putting the terminal back on every way out (exit, fatal signals, crashes), stopping
// and continuing, and holding standard error while the full screen is up. What the
// signal handlers need is prepared beforehand, so they only make async-signal-safe calls.
#pragma once

#include <string>
#include <termios.h>

namespace console::ttyguard {

// Installs the signal handlers and the exit hook, once. Must run before the terminal
// library starts, so that it leaves these signals to us. Signals that were ignored when
// the program started stay ignored.
void install(void (*exit_hook)());

// The strings that leave and re-enter the full screen, and the terminal's own modes and
// the program's modes, as the handlers write and set them.
void set_sequences(const std::string& leave, const std::string& enter);
void set_modes(const termios& normal, const termios& program);

// While active, a fatal signal or a stop first puts the terminal back.
void set_active(bool active);

// True (once) when the program was stopped and continued since the last call: the
// screen must be repainted whole.
bool take_resumed();

// Standard error into a temporary file while the full screen is up; released, what was
// held is written to the real standard error.
void hold_stderr();
void release_stderr();

// From now on SIGHUP is only noted (until then it is fatal like SIGTERM).
void defer_hangup();
// The noted SIGHUP, or 0 before it came.
int hangup_signal();
// The signal's default action, after standard error is given back.
[[noreturn]] void die_of(int sig);

// While a child runs in the foreground, Ctrl-C and Ctrl-\ are its own.
void ignore_interrupts(bool ignore);

}  // namespace console::ttyguard
