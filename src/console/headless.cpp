/*
 * Plays scripted keys in place of a real terminal and counts keys, presents and beeps. The reading
 * calls take from the front of script, while poll_key has its own queue, typed_meanwhile. A
 * headless_scope installs the terminal, and its destructor takes it out again.
 */
#include "console/headless.h"

#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "console/spawn.h"

namespace console {

void headless_terminal::present(const screen_model&)
{
    up = true;
    ++presents;
}

int headless_terminal::read_key()
{
    for (;;) {
        if (script.empty()) throw script_exhausted();
        int k = script.front();
        script.pop_front();
        if (k == key::none) continue;
        ++keys_read;
        return k;
    }
}

int headless_terminal::read_key_within(int ms)
{
    if (script.empty()) throw script_exhausted();
    int k = script.front();
    script.pop_front();
    if (k == key::none) {
        delay(ms);
        return k;
    }
    ++keys_read;
    return k;
}

int headless_terminal::read_key_watching(int ms, int fd)
{
    if (script.empty()) throw script_exhausted();
    // A scripted key wins over the descriptor; with no descriptor the entry is a plain timed wait.
    if (script.front() != key::none || fd < 0) return read_key_within(ms);
    script.pop_front();
    // A wait for ever is held to a few seconds: a test whose change never comes fails.
    constexpr int longest_ms = 5000;
    pollfd p{fd, POLLIN, 0};
    while (true) {
        const int n = ::poll(&p, 1, ms < 0 ? longest_ms : ms);
        if (n < 0 && errno == EINTR) continue;
        // poll also returns above 0 for a bare error or hangup, which counts as no key here.
        return n > 0 && (p.revents & POLLIN) ? watched : key::none;
    }
}

int headless_terminal::poll_key()
{
    if (typed_meanwhile.empty()) return -1;
    int k = typed_meanwhile.front();
    typed_meanwhile.pop_front();
    return k;
}

void headless_terminal::type(const std::string& text)
{
    // Unsigned, so byte 0xE9 is queued as 233 and not as a negative number.
    for (unsigned char c : text) script.push_back(c);
}

int headless_terminal::run_foreground(const std::vector<std::string>& argv, const std::string& notice)
{
    last_notice = notice;
    up = false;
    int status = spawn_and_wait(argv);
    up = true;
    return status;
}

headless_scope::headless_scope()
{
    set_terminal(&term);
    video_init();
}

headless_scope::~headless_scope()
{
    // term is destroyed after this body, so the installed pointer has to go first.
    set_terminal(nullptr);
    fit_rows(shown_rows);  // the next test starts from the window of 24 rows again
    reset_screen();
}

}  // namespace console
