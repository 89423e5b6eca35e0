#include "console/console.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "console/printable.h"
#include "console/tty.h"
#include "console/ttyguard.h"

namespace console {

namespace {

terminal* installed = nullptr;
int pending_scan = -1;
std::chrono::steady_clock::time_point last_present{};

void write_stdout(const std::string& text)
{
    // Text still in the stdio buffer has to go out first, because write() bypasses that buffer and
    // would overtake it.
    std::fflush(stdout);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= std::size_t(n);
    }
}

}  // namespace

terminal& current_terminal() { return installed ? *installed : real_terminal(); }

void set_terminal(terminal* t)
{
    installed = t;
    // Half a key read from the old terminal must not turn up as a key of the new one.
    pending_scan = -1;
}

void video_init()
{
    reset_screen();
    fit_window();
    pending_scan = -1;
}

void fit_window() { fit_rows(current_terminal().window_rows()); }

void present()
{
    auto& s = screen();
    // An undrawn model does not bring the full screen up, but once the terminal is up it is
    // presented regardless.
    if (!s.drawn && !current_terminal().is_up()) return;
    current_terminal().present(s);
    last_present = std::chrono::steady_clock::now();
}

void present_throttled()
{
    auto now = std::chrono::steady_clock::now();
    // A call that comes too early is dropped, not queued, so the last state of a progress display
    // needs a present() or a key wait to appear.
    if (now - last_present >= std::chrono::milliseconds(33)) present();
}

namespace {

// A scan code getch has not handed out yet belongs to the next key read.
bool take_pending(int& key)
{
    if (pending_scan < 0) return false;
    key = ext_key(pending_scan);
    pending_scan = -1;
    return true;
}

void present_for_key()
{
    screen().drawn = true;  // waiting for a key needs the full screen
    present();
}

// A key that is both an Alt key and a character becomes the one that fits: the character
// while text is typed (the Alt key when it has none), the Alt key elsewhere.
int settle(int k)
{
    if (!is_alt_or_char(k)) return k;
    return screen().typing && char_part(k) != 0 ? char_part(k) : alt_part(k);
}

int read_settled() { return settle(current_terminal().read_key()); }

int read_settled_within(int ms) { return settle(current_terminal().read_key_within(ms)); }

}  // namespace

text_entry::text_entry() : was(screen().typing) { screen().typing = true; }

text_entry::~text_entry() { screen().typing = was; }

int getevent()
{
    int k;
    if (take_pending(k)) return k;
    present_for_key();
    return read_settled();
}

int getkey()
{
    int k;
    while (is_event(k = getevent())) {
    }
    return k;
}

int getkey_within(int ms)
{
    int k;
    if (take_pending(k)) return k;
    present_for_key();
    if (ms < 0) {
        while (is_event(k = read_settled())) {
        }
        return k;
    }
    // Mouse events are passed over without stretching the wait.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    int left = ms;
    while (is_event(k = read_settled_within(left))) {
        auto d = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        left = d > 0 ? int(d) : 0;
    }
    return k;
}

int getevent_within(int ms)
{
    int k;
    if (take_pending(k)) return k;
    present_for_key();
    return read_settled_within(ms);
}

int getevent_watching(int ms, int fd)
{
    int k;
    if (take_pending(k)) return k;
    present_for_key();
    return settle(current_terminal().read_key_watching(ms, fd));
}

int poll_key()
{
    if (pending_scan >= 0) return getkey();
    int k;
    while (is_event(k = settle(current_terminal().poll_key()))) {
    }
    return k;
}

int getch()
{
    if (pending_scan >= 0) {
        int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    int k = getkey();
    if (is_ext(k)) {
        pending_scan = scan_of(k);
        return 0;
    }
    return k;
}

void delay(int ms)
{
    if (ms <= 0) return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into ts, so an interrupted pause continues instead of
    // starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool full_screen_up() { return screen().drawn; }

void full_screen_end()
{
    if (current_terminal().is_up()) current_terminal().leave();
    screen().drawn = false;
    pending_scan = -1;
}

void defer_hangup() { ttyguard::defer_hangup(); }

int hangup_signal() { return ttyguard::hangup_signal(); }

void end_by_signal(int sig)
{
    full_screen_end();
    std::fflush(stdout);
    ttyguard::die_of(sig);
}

void beep()
{
    if (full_screen_up()) current_terminal().beep();
    else write_stdout("\a");
}

void message_text(const std::string& text)
{
    if (!full_screen_up()) {
        write_stdout(printable(text));
        return;
    }
    int bells = teletype(text);
    for (int i = 0; i < bells; ++i) current_terminal().beep();
}

std::string message_name(const std::string& name) { return full_screen_up() ? name : printable_inline(name); }

void message(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The measuring pass uses up ap, so the formatting pass needs a copy taken before it.
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::string text(std::size_t(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(std::size_t(n));
        message_text(text);
    }
    va_end(again);
}

int run_foreground(const std::vector<std::string>& argv, const std::string& notice)
{
    int status = current_terminal().run_foreground(argv, notice);
    // Callers read errno when the status is -1, so the screen bookkeeping must not disturb it.
    int saved = errno;
    screen().drawn = true;
    ++screen().generation;
    errno = saved;
    return status;
}

}  // namespace console
