/*
 * Draws over one terminal line, starting with a carriage return, and blanks it with spaces. The
 * last status_line constructed on a terminal is kept in active, through which blank_status_line
 * reaches it. Without a terminal fd_ stays -1 and show and blank return at once.
 */
#include "console/statusline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/cp437.h"
#include "console/locale.h"

namespace console {
namespace {

status_line* active = nullptr;

void write_all(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A short write goes on from where it stopped.
        done += std::size_t(n);
    }
}

}  // namespace

status_line::status_line(int fd)
{
    if (!::isatty(fd)) return;
    fd_ = fd;
    winsize ws{};
    // Leaves the last column free so the line cannot wrap: 80 columns give 79.
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width_ = std::size_t(ws.ws_col - 1);
    utf8_ = codeset_utf8();
    active = this;
}

status_line::~status_line()
{
    blank();
    // A newer status_line may have taken over active; its entry must stay.
    if (active == this) active = nullptr;
}

bool status_line::due() const
{
    return fd_ >= 0 && (drawn_ == 0 || std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(33));
}

void status_line::show(const std::string& text)
{
    if (fd_ < 0) return;
    last_ = std::chrono::steady_clock::now();
    // One character is one cell; control characters become their glyphs, or '?'.
    std::string line = text.substr(0, width_);
    // Counted before the UTF-8 conversion, while one byte is still one cell.
    drawn_ = std::max(drawn_, line.size());
    if (utf8_) {
        line = cp437_to_utf8(line);
    } else {
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    std::fflush(nullptr);  // what was printed before comes first
    write_all(fd_, "\r\x1b[1;37m" + line + "\x1b[0m");
}

void status_line::blank()
{
    if (fd_ < 0 || drawn_ == 0) return;
    std::fflush(nullptr);
    write_all(fd_, "\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
}

void blank_status_line()
{
    if (active) active->blank();
}

}  // namespace console
