#include "kapsul/compact.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/cp437.h"
#include "console/locale.h"
#include "greybox/dialogs.h"
#include "kapsul/buffer.h"
#include "kapsul/globals.h"
#include "kapsul/listline.h"

// ---------------------------------------------------------------------------------------
// Compaction

namespace {

constexpr std::size_t io_size = std::size_t(1) << 20;
// The disk is set writing the new file each time this much more of it is written.
constexpr std::int64_t write_behind_step = std::int64_t(8) << 20;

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

// Sets the disk writing the new file while the copy goes on, so that the fsync at the
// end finds little left to do: without it the copy and the writing to disk take turns.
// Starting the writing costs the block allocation and the building of the requests, so it
// is done by a thread of its own and does not hold up the copy. Only a hint:
// SYNC_FILE_RANGE_WRITE waits for nothing and its result is not checked, as the fsync
// still waits for all the writing and reports any failure of it.
class write_behind {
public:
    explicit write_behind(int fd) : fd_(fd) {}
    ~write_behind() { stop(); }
    write_behind(const write_behind&) = delete;
    write_behind& operator=(const write_behind&) = delete;

    // The new file now holds n bytes.
    void reached(std::int64_t n)
    {
        if (n - posted_ < write_behind_step) return;
        posted_ = n;
        if (!thread_.joinable() && !inline_) start_thread();
        if (inline_) {
            start_writing(done_, n);
            done_ = n;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            target_ = n;
        }
        cv_.notify_one();
    }

    // Waits for the thread to be done with the descriptor.
    void stop()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    void start_writing(std::int64_t from, std::int64_t to)
    {
        ::sync_file_range(fd_, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
    }

    void start_thread()
    {
        // Signals stay with the main thread, whose handlers remove the temporary file.
        sigset_t all, before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &before);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            inline_ = true;  // no thread to be had: the writing is started in line
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || target_ > done_; });
            if (target_ <= done_) return;
            const std::int64_t from = done_, to = target_;
            lock.unlock();
            start_writing(from, to);
            lock.lock();
            done_ = to;
        }
    }

    int fd_;
    std::int64_t posted_ = 0;  // the main thread's last request
    bool inline_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::int64_t target_ = 0;  // under m_: how far the writing is to be started
    std::int64_t done_ = 0;    // under m_: how far it has been started
    bool stopping_ = false;
    std::thread thread_;
};

// The new file's output: a buffer for short pieces, and the count of bytes in the file.
struct writer {
    int fd = -1;
    std::uint8_t* buf = nullptr;
    std::size_t len = 0;
    std::int64_t written = 0;
    write_behind* behind = nullptr;

    // n more bytes have reached the file.
    void wrote(std::int64_t n)
    {
        written += n;
        if (behind) behind->reached(written);
    }

    bool flush()
    {
        if (len == 0) return true;
        bool ok = write_all(fd, buf, len);
        if (ok) wrote(std::int64_t(len));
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

// While the temporary file exists, a signal that ends the program removes it first, so
// an interrupted compaction leaves the packet file as it was and nothing beside it.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char signal_temp[PATH_MAX];
volatile std::sig_atomic_t signal_temp_set = 0;
struct sigaction before_ours[NSIG];

void on_ending_signal(int sig)
{
    if (signal_temp_set) {
        signal_temp_set = 0;
        ::unlink(signal_temp);
    }
    // The action the program had before ours, taken as soon as this handler returns.
    ::sigaction(sig, &before_ours[sig], nullptr);
    ::raise(sig);
}

struct signal_guard {
    struct sigaction xfsz_before {};
    bool caught[NSIG] = {};

    signal_guard()
    {
        for (int sig : ending_signals) {
            ::sigaction(sig, nullptr, &before_ours[sig]);
            if (before_ours[sig].sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = on_ending_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(sig, &sa, nullptr);
            caught[sig] = true;
        }
        // A file size limit makes the write fail and be reported, not end the program.
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGXFSZ, &ign, &xfsz_before);
    }
    ~signal_guard()
    {
        signal_temp_set = 0;
        for (int sig : ending_signals)
            if (caught[sig]) ::sigaction(sig, &before_ours[sig], nullptr);
        ::sigaction(SIGXFSZ, &xfsz_before, nullptr);
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;

    void watch(const std::string& path)
    {
        if (path.size() >= sizeof signal_temp) return;
        std::memcpy(signal_temp, path.c_str(), path.size() + 1);
        signal_temp_set = 1;
    }
    void release() { signal_temp_set = 0; }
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

// The copy of the kept packets. Headers are parsed from a window of the old file read a
// megabyte at a time. Kept packets that lie back to back form one run, which goes to the
// new file as one piece: through the output buffer when the window holds all of it, so
// the new file is written in large pieces, otherwise copied by the kernel straight from
// file to file. A kernel copy for every run was measured slower: many short copies cost
// more than their bytes (four times as long for two million packets of 24 to 100 bytes),
// and with the disk writing behind the copy, 1 GiB of packets of up to 21 KB took longer
// by kernel copies than through the buffer.
struct copier {
    int in_fd = -1;
    std::int64_t in_size = 0;   // the old file's length when the copy began
    std::int64_t in_fdpos = 0;  // where the old file's descriptor stands
    std::uint8_t* buf = nullptr;
    std::int64_t buf_off = 0;  // file offset of buf[0]
    std::size_t buf_len = 0;
    writer out;
    std::int64_t run_start = 0;  // kept bytes not yet passed on: [run_start, run_end)
    std::int64_t run_end = 0;
    bool kernel_copy = true;

    std::int64_t buf_end() const { return buf_off + std::int64_t(buf_len); }
    bool in_window(std::int64_t a, std::int64_t b) const { return a >= buf_off && b <= buf_end(); }

    bool seek_in(std::int64_t to)
    {
        if (in_fdpos == to) return true;
        if (fileio::lseek(in_fd, off_t(to), SEEK_SET) < 0) return false;
        in_fdpos = to;
        return true;
    }

    // Reads at the descriptor's position until the window holds want bytes or the file ends.
    bool read_into(std::size_t want)
    {
        while (buf_len < want) {
            ssize_t r = read_some(in_fd, buf + buf_len, want - buf_len);
            if (r < 0) return false;
            if (r == 0) break;
            buf_len += std::size_t(r);
            in_fdpos += r;
        }
        return true;
    }

    // Moves the window to start at pos and fills it.
    step refill(std::int64_t pos)
    {
        // A run wholly in the window would lose its bytes with it: they go to the output
        // now. A run that reaches past the window goes by the kernel later.
        if (run_end > run_start && in_window(run_start, run_end)) {
            if (!out.put(buf + (run_start - buf_off), std::size_t(run_end - run_start))) return step::write_failed;
            run_start = run_end;
        }
        if (pos >= buf_off && pos <= buf_end()) {
            // The few bytes of a header cut by the window's end stay; reading goes on behind them.
            std::size_t keep = std::size_t(buf_end() - pos);
            std::memmove(buf, buf + (pos - buf_off), keep);
            buf_off = pos;
            buf_len = keep;
            if (!seek_in(buf_end())) return step::read_failed;
        } else {
            buf_off = pos;
            buf_len = 0;
            if (!seek_in(pos)) return step::read_failed;
        }
        return read_into(io_size) ? step::ok : step::read_failed;
    }

    // The header at pos into raw: its byte count, fewer than 24 only at the end of the file.
    int header_at(std::int64_t pos, std::uint8_t* raw, step& s)
    {
        if (pos >= in_size) return 0;
        std::size_t need = std::size_t(std::min<std::int64_t>(std::int64_t(header_size), in_size - pos));
        if (!in_window(pos, pos + std::int64_t(need))) {
            s = refill(pos);
            if (s != step::ok) return -1;
        }
        std::size_t got = std::size_t(std::min<std::int64_t>(std::int64_t(need), buf_end() - pos));
        std::memcpy(raw, buf + (pos - buf_off), got);
        return int(got);
    }

    // Passes the pending run on to the new file.
    step flush_run()
    {
        std::int64_t len = run_end - run_start;
        step s = step::ok;
        if (len > 0) {
            if (in_window(run_start, run_end)) {
                if (!out.put(buf + (run_start - buf_off), std::size_t(len))) s = step::write_failed;
            } else {
                s = copy_range(run_start, std::uint64_t(len));
            }
        }
        run_start = run_end;
        return s;
    }

    // n bytes of the old file from off, or as many as there are, appended to the new file.
    step copy_range(std::int64_t off, std::uint64_t n)
    {
        if (!out.flush()) return step::write_failed;
        if (!seek_in(off)) return step::read_failed;
        while (n > 0 && kernel_copy) {
            std::size_t ask = std::size_t(std::min<std::uint64_t>(n, std::uint64_t(1) << 30));
            ssize_t r = fileio::copy_file_range(in_fd, out.fd, ask);
            if (r < 0) {
                if (errno == EINTR) continue;
                // A failed call has copied nothing, so plain reads and writes can take
                // over at the same place, for this run and every one after it.
                bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
                if (!unsupported) return step::copy_failed;
                kernel_copy = false;
                break;
            }
            if (r == 0) return step::ok;  // the old file ended early
            in_fdpos += r;
            out.wrote(r);
            n -= std::uint64_t(r);
        }
        while (n > 0) {
            ssize_t r = read_some(in_fd, out.buf, std::size_t(std::min<std::uint64_t>(n, io_size)));
            if (r < 0) return step::read_failed;
            if (r == 0) return step::ok;
            in_fdpos += r;
            if (!write_all(out.fd, out.buf, std::size_t(r))) return step::write_failed;
            out.wrote(r);
            n -= std::uint64_t(r);
        }
        return step::ok;
    }
};

}  // namespace

namespace {

// Where the file really lies: a packet file reached through a symbolic link is
// rewritten beside its target and replaces the target, so the link stays a link.
std::string real_path(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
    return r ? std::string(r.get()) : path;
}

}  // namespace

compact_result compact_file(const std::string& filename, const std::string& given_path,
                            const compact_progress& progress)
{
    compact_result res;
    const std::string hostpath = real_path(given_path);

    // Kept open until the new file has replaced it: closing another descriptor of the
    // packet file would release the caller's lock on it.
    fd_guard old;
    old.fd = fileio::open(hostpath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (old.fd < 0 || ::fstat(old.fd, &st) != 0) {
        report(errno, "Error: unable to open %s for reading\n", filename);
        return res;
    }

    signal_guard signals;
    temp_file temp;
    const std::string pattern = dir_of(hostpath) + "/." + base_of(hostpath) + ".kapsul-XXXXXX";
    std::string name = pattern;
    temp.fd = fileio::mkostemp(name.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        report(errno, "Error: unable to create %s for writing\n", pattern);
        return res;
    }
    temp.path = name;
    signals.watch(temp.path);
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
    c.in_fd = old.fd;
    c.in_size = st.st_size;
    c.buf = inbuf.get();
    c.out.fd = temp.fd;
    c.out.buf = outbuf.get();
    // Declared after temp, so the thread is done with the descriptor before it is closed.
    write_behind behind(temp.fd);
    c.out.behind = &behind;

    auto failed = [&](step s) {
        switch (s) {
        case step::ok: break;
        case step::read_failed: report(errno, "Error: unable to read %s\n", filename); break;
        case step::write_failed: report(errno, "Error: unable to write %s\n", temp.path); break;
        case step::copy_failed: report(errno, "Error: unable to copy %s to %s\n", filename, temp.path); break;
        }
        return s != step::ok;
    };

    std::int64_t pos = 0;
    for (;;) {
        header_bytes raw{};
        step s = step::ok;
        int got = c.header_at(pos, raw.data(), s);
        if (got < 0) {
            failed(s);
            return res;
        }
        if (got == 0) break;
        ++res.packets;
        net_header_rec h = decode_header(raw.data());
        if (progress) progress(res.packets, h);

        // A packet cut short by the end of the file is a packet as far as it goes; a cut
        // header counts as deleted only when its type is all there and says so.
        std::uint64_t size = std::size_t(got) == header_size ? packet_size(h) : std::uint64_t(got);
        std::int64_t next = pos + std::int64_t(std::min<std::uint64_t>(size, std::uint64_t(c.in_size - pos)));
        if (got >= 10 && is_deleted(h)) {
            ++res.removed;
            if (failed(c.flush_run())) return res;
            c.run_start = next;
        }
        c.run_end = next;
        pos = next;
    }
    if (failed(c.flush_run())) return res;
    if (!c.out.flush()) {
        report(errno, "Error: unable to write %s\n", temp.path);
        return res;
    }
    behind.stop();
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
    signals.release();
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
    bool utf8 = false;  // the terminal takes UTF-8: code page 437 characters are converted

    void draw(long num, const net_header_rec& h)
    {
        auto now = std::chrono::steady_clock::now();
        if (drawn != 0 && now - last < std::chrono::milliseconds(33)) return;
        last = now;
        // Four blanks in, as if the line began in column 5; never wider than the
        // terminal, so it cannot wrap onto a second line. One character is one cell.
        std::string text = "    " + listline(num, h, my_net_num);
        if (text.size() > width) text.resize(width);
        drawn = std::max(drawn, text.size());
        if (utf8) text = console::cp437_to_utf8(text);
        console::message_text("\r");
        console::message_bright(text);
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
        line.utf8 = console::codeset_utf8();
        progress = [&line](long num, const net_header_rec& h) { line.draw(num, h); };
        active_line = &line;
    }
    compact_result res = compact_file(filename, hostpath, progress);
    line.blank();
    active_line = nullptr;
    return res.ok ? 1 : 0;
}
