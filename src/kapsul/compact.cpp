#include "kapsul/compact.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "kapsul/browse.h"
#include "kapsul/buffer.h"
#include "kapsul/listline.h"

// ---------------------------------------------------------------------------------------
// Marking a packet deleted

void delete_key(runstate& rs)
{
    if (!lbox) return;
    const int k = lbox->position;
    if (k < 0 || k >= page_slots) return;
    const char* line = lbox->str[std::size_t(k)];
    if (line == nullptr || std::strstr(line, "End of") != nullptr) return;
    if (!ynbox("Delete this item?")) return;

    const int temp = k;
    net_header_rec& h = rs.chunk.hdrs[std::size_t(k)];
    h.main_type = deleted_marker;
    header_bytes raw = encode_header(h);
    bool marked = rs.handle.seek(rs.chunk.offset + rs.chunk.hoffsets[std::size_t(k)], SEEK_SET) >= 0 &&
                  rs.handle.write(raw.data(), raw.size()) == std::int64_t(raw.size());
    if (marked) {
        // The count only starts compaction; held at its top so it never wraps to 0.
        if (deleted < INT16_MAX) deleted = std::int16_t(deleted + 1);
    } else {
        int ern = errno;
        errorbox("Error: unable to mark the packet deleted");
        showerrno(ern);
    }

    // The page read again shows what the file holds, marked or not.
    page_reread(rs, rs.chunk.offset);
    const int filled = lbox->last();
    lbox->position = std::int8_t(std::min(temp, std::max(filled, 0)));
    lbox->drawitem(lbox->position);
    lbox->drawitem(0);
}

// ---------------------------------------------------------------------------------------
// Compaction

namespace {

constexpr std::size_t io_size = std::size_t(1) << 20;
// Below this a kept stretch goes through the buffers; above it the kernel copies it.
constexpr std::uint64_t kernel_copy_min = std::uint64_t(256) << 10;

// The progress line of the shutdown compaction, blanked before any message is printed.
struct progress_line;
progress_line* active_line = nullptr;
void blank_active_line();

// One line: what failed, the names concerned, then the error number's text.
void report(int ern, const char* fmt, const std::string& a, const std::string& b = {})
{
    blank_active_line();
    console::message(fmt, a.c_str(), b.c_str());
    showerrno(ern);
}

ssize_t read_some(int fd, std::uint8_t* p, std::size_t n)
{
    for (;;) {
        ssize_t r = fileio::read(fd, p, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = fileio::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// Read-ahead over the old file: headers are parsed from the buffer, so a file of many
// small packets costs one read per megabyte, not one per header. Whenever the buffer is
// empty the descriptor's position is the logical position.
struct reader {
    int fd = -1;
    std::uint8_t* buf = nullptr;
    std::size_t pos = 0;
    std::size_t len = 0;

    std::size_t avail() const { return len - pos; }

    // Reads more behind what is buffered: false on a read error, and eof set at the end.
    bool fill(bool& eof)
    {
        if (pos > 0) {
            std::memmove(buf, buf + pos, avail());
            len -= pos;
            pos = 0;
        }
        eof = false;
        while (len < io_size) {
            ssize_t r = read_some(fd, buf + len, io_size - len);
            if (r < 0) return false;
            if (r == 0) {
                eof = true;
                break;
            }
            len += std::size_t(r);
        }
        return true;
    }
};

struct writer {
    int fd = -1;
    std::uint8_t* buf = nullptr;
    std::size_t len = 0;

    bool flush()
    {
        if (len == 0) return true;
        bool ok = write_all(fd, buf, len);
        len = 0;
        return ok;
    }
    bool put(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            std::size_t t = std::min(n, io_size - len);
            std::memcpy(buf + len, p, t);
            len += t;
            p += t;
            n -= t;
            if (len == io_size && !flush()) return false;
        }
        return true;
    }
};

// Removes the temporary file unless the copy got as far as renaming it.
struct temp_file {
    std::string path;
    int fd = -1;
    bool keep = false;
    ~temp_file()
    {
        if (fd >= 0) ::close(fd);
        if (!keep && !path.empty()) fileio::unlink(path.c_str());
    }
    void discard()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!path.empty()) fileio::unlink(path.c_str());
        path.clear();
    }
};

struct fd_guard {
    int fd = -1;
    ~fd_guard()
    {
        if (fd >= 0) ::close(fd);
    }
};

std::string dir_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void out_of_memory(temp_file& temp)
{
    temp.discard();
    blank_active_line();
    console::message_text("OUT OF MEMORY!!");
    std::exit(1);
}

enum class step { ok, read_failed, write_failed, copy_failed };

// The state of one copy: the old file, the new one and their buffers.
struct copier {
    reader in;
    writer out;
    bool kernel_copy = true;

    // Copies n bytes of the old file to the new one, or as many as are left before the
    // end of the old file.
    step copy(std::uint64_t n)
    {
        while (n > 0) {
            if (in.avail() > 0) {
                std::size_t t = std::size_t(std::min<std::uint64_t>(n, in.avail()));
                if (!out.put(in.buf + in.pos, t)) return step::write_failed;
                in.pos += t;
                n -= t;
                continue;
            }
            if (kernel_copy && n >= kernel_copy_min) {
                step s = copy_in_kernel(n);
                if (s != step::ok || n == 0) return s;
                if (kernel_copy) return step::ok;  // the old file ended
                continue;
            }
            bool eof = false;
            if (!in.fill(eof)) return step::read_failed;
            if (in.avail() == 0) return step::ok;
        }
        return step::ok;
    }

    // Buffers empty on both sides, so both descriptors stand at their logical positions.
    step copy_in_kernel(std::uint64_t& n)
    {
        if (!out.flush()) return step::write_failed;
        bool copied_any = false;
        while (n > 0) {
            std::size_t ask = std::size_t(std::min<std::uint64_t>(n, std::uint64_t(1) << 30));
            ssize_t r = fileio::copy_file_range(in.fd, out.fd, ask);
            if (r < 0) {
                if (errno == EINTR) continue;
                bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
                if (unsupported && !copied_any) {
                    kernel_copy = false;  // plain reads and writes from here on
                    return step::ok;
                }
                return step::copy_failed;
            }
            if (r == 0) return step::ok;
            copied_any = true;
            n -= std::uint64_t(r);
        }
        return step::ok;
    }

    // Passes over n bytes of the old file without copying them.
    bool skip(std::uint64_t n)
    {
        std::size_t t = std::size_t(std::min<std::uint64_t>(n, in.avail()));
        in.pos += t;
        n -= t;
        if (n == 0) return true;
        // Past the end is allowed: the next read then finds nothing.
        return fileio::lseek(in.fd, off_t(n), SEEK_CUR) >= 0;
    }

    // The next header's bytes, fewer than 24 only at the end of the file: -1 on error.
    int next_header(std::uint8_t* raw)
    {
        if (in.avail() < header_size) {
            bool eof = false;
            if (!in.fill(eof)) return -1;
        }
        std::size_t t = std::min(header_size, in.avail());
        std::memcpy(raw, in.buf + in.pos, t);
        in.pos += t;
        return int(t);
    }
};

}  // namespace

compact_result compact_file(const std::string& filename, const std::string& hostpath,
                            const compact_progress& progress)
{
    compact_result res;

    // Kept open until the new file has replaced it: closing another descriptor of the
    // packet file would release the caller's lock on it.
    fd_guard old;
    old.fd = fileio::open(hostpath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (old.fd < 0 || ::fstat(old.fd, &st) != 0) {
        report(errno, "Error: unable to open %s for reading\n", filename);
        return res;
    }

    temp_file temp;
    const std::string pattern = dir_of(hostpath) + "/." + base_of(hostpath) + ".kapsul-XXXXXX";
    std::string name = pattern;
    temp.fd = fileio::mkostemp(name.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        report(errno, "Error: unable to create %s for writing\n", pattern);
        return res;
    }
    temp.path = name;
    if (::fchmod(temp.fd, st.st_mode & 07777) != 0) {
        report(errno, "Error: unable to set the permissions of %s\n", temp.path);
        return res;
    }
    // Owner and group as before where allowed, so the network software can still read it.
    if (::fchown(temp.fd, st.st_uid, st.st_gid) != 0) errno = 0;

    body_buffer inbuf = try_buffer(io_size);
    if (!inbuf) out_of_memory(temp);
    body_buffer outbuf = try_buffer(io_size);
    if (!outbuf) out_of_memory(temp);

    copier c;
    c.in.fd = old.fd;
    c.in.buf = inbuf.get();
    c.out.fd = temp.fd;
    c.out.buf = outbuf.get();

    for (;;) {
        header_bytes raw{};
        int got = c.next_header(raw.data());
        if (got < 0) {
            report(errno, "Error: unable to read %s\n", filename);
            return res;
        }
        if (got == 0) break;
        ++res.packets;
        net_header_rec h = decode_header(raw.data());
        if (progress) progress(res.packets, h);

        // A header cut short by the end of the file is a packet as far as it goes; it
        // counts as deleted only when its type is all there and says so.
        bool is_marked = got >= 10 && is_deleted(h);
        std::uint64_t rest = std::size_t(got) == header_size ? list_bytes(h) + h.length : 0;
        if (is_marked) {
            ++res.removed;
            if (!c.skip(rest)) {
                report(errno, "Error: unable to read %s\n", filename);
                return res;
            }
            continue;
        }
        if (!c.out.put(raw.data(), std::size_t(got))) {
            report(errno, "Error: unable to write %s\n", temp.path);
            return res;
        }
        switch (c.copy(rest)) {
        case step::ok: break;
        case step::read_failed: report(errno, "Error: unable to read %s\n", filename); return res;
        case step::write_failed: report(errno, "Error: unable to write %s\n", temp.path); return res;
        case step::copy_failed:
            report(errno, "Error: unable to copy %s to %s\n", filename, temp.path);
            return res;
        }
    }

    if (!c.out.flush()) {
        report(errno, "Error: unable to write %s\n", temp.path);
        return res;
    }
    if (fileio::fsync(temp.fd) != 0) {
        report(errno, "Error: unable to flush %s to disk\n", temp.path);
        return res;
    }
    int closing = temp.fd;
    temp.fd = -1;
    if (::close(closing) != 0) {
        report(errno, "Error: unable to flush %s to disk\n", temp.path);
        return res;
    }
    if (fileio::rename(temp.path.c_str(), hostpath.c_str()) != 0) {
        report(errno, "Error: unable to move %s over %s\n", temp.path, filename);
        return res;
    }
    temp.keep = true;
    res.ok = true;

    // The new file is in place; this only makes the rename itself durable.
    std::string dir = dir_of(hostpath);
    fd_guard d;
    d.fd = fileio::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd < 0 || fileio::fsync(d.fd) != 0) report(errno, "Error: unable to flush directory %s to disk\n", dir);
    return res;
}

// ---------------------------------------------------------------------------------------
// Compaction at shutdown, with its progress line

namespace {

struct progress_line {
    std::chrono::steady_clock::time_point last{};
    std::size_t drawn = 0;  // width of the longest line drawn since the last blanking
    std::size_t width = 79;

    void draw(long num, const net_header_rec& h)
    {
        auto now = std::chrono::steady_clock::now();
        if (drawn != 0 && now - last < std::chrono::milliseconds(33)) return;
        last = now;
        // Four blanks in, as if the line began in column 5; never wider than the
        // terminal, so it cannot wrap onto a second line.
        std::string text = "    " + listline(num, h);
        if (text.size() > width) text.resize(width);
        drawn = std::max(drawn, text.size());
        console::message_text("\r\x1b[1;37m" + text + "\x1b[0m");
    }

    void blank()
    {
        if (drawn == 0) return;
        console::message_text("\r" + std::string(drawn, ' ') + "\r");
        drawn = 0;
    }
};

void blank_active_line()
{
    if (active_line) active_line->blank();
}

}  // namespace

int deletethem(const std::string& filename, const std::string& hostpath)
{
    compact_progress progress;
    progress_line line;
    if (::isatty(STDOUT_FILENO)) {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) line.width = std::size_t(ws.ws_col - 1);
        progress = [&line](long num, const net_header_rec& h) { line.draw(num, h); };
        active_line = &line;
    }
    compact_result res = compact_file(filename, hostpath, progress);
    line.blank();
    active_line = nullptr;
    return res.ok ? 1 : 0;
}
