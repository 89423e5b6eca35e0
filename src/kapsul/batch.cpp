// Batch mode: --list prints the list line of every packet, --compact removes the marked
// packets. No full screen; standard output holds only the result, everything else goes
// to standard error.
#include "kapsul/batch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/cp437.h"
#include "console/file.h"
#include "console/locale.h"
#include "console/ownlinks.h"
#include "console/printable.h"
#include "console/statusline.h"
#include "greybox/dialogs.h"
#include "kapsul/compact.h"
#include "kapsul/headerread.h"
#include "kapsul/journal.h"
#include "kapsul/listline.h"
#include "kapsul/packet.h"
#include "kapsul/pktname.h"
#include "kapsul/sharing.h"
#include "kapsul/usage.h"

namespace {

enum class mode { none, list, compact, discard };

constexpr const char* mode_names[] = {"", "--list", "--compact", "--discard-journal"};

mode mode_of(const char* arg)
{
    for (mode m : {mode::list, mode::compact, mode::discard})
        if (std::strcmp(arg, mode_names[int(m)]) == 0) return m;
    return mode::none;
}

// Every line here may hold names from board files: made harmless for the terminal.
void to_stderr(const std::string& text)
{
    const std::string safe = console::printable(text);
    std::fwrite(safe.data(), 1, safe.size(), stderr);
    std::fflush(stderr);
}

void say_line(const std::string& line) { to_stderr(line + "\n"); }

std::string errno_line(int ern) { return "Error " + errno_text(ern) + "\n"; }

// Writes all of it to fd 1; false when the output is gone.
bool write_out(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Appends a code page 437 line, as UTF-8 when asked; the table is built once.
void append_line(std::string& out, const std::string& line, bool utf8)
{
    static const std::array<std::string, 128> high = [] {
        std::array<std::string, 128> t;
        for (int c = 128; c < 256; ++c) t[std::size_t(c - 128)] = console::cp437_utf8(std::uint8_t(c));
        return t;
    }();
    const char* p = line.data();
    const char* end = p + line.size();
    if (utf8) {
        // Runs of plain ASCII go in whole; list lines hold at most a character or two above 127.
        for (const char* q = p; q < end; ++q) {
            auto c = static_cast<unsigned char>(*q);
            if (c < 128) continue;
            out.append(p, std::size_t(q - p));
            const std::string& u = high[c - 128];
            out.append(u.data(), u.size());
            p = q + 1;
        }
    }
    out.append(p, std::size_t(end - p));
    out.push_back('\n');
}

// List lines gathered into one text and written out in large pieces.
class line_writer {
public:
    explicit line_writer(bool utf8) : utf8_(utf8) { out_.reserve(flush_size + 256); }

    // False when standard output is gone.
    bool add(const std::string& line)
    {
        append_line(out_, line, utf8_);
        return out_.size() < flush_size || flush();
    }
    bool flush()
    {
        bool ok = write_out(out_);
        out_.clear();
        return ok;
    }

private:
    static constexpr std::size_t flush_size = 1 << 20;
    bool utf8_;
    std::string out_;
};

// A full disk or a broken device under standard output: said, so a script's exit code 1
// comes with its reason.
int output_failed()
{
    int e = errno;
    to_stderr("Error: cannot write the list to standard output\n" + errno_line(e));
    return 1;
}

// Says on standard error why the packet file could not be opened.
void open_failed(const packet_path& p, const std::string& refused_link)
{
    int e = errno;
    to_stderr("Error: Unable to open " + console::printable_inline(p.name) + "\n" +
              (refused_link.empty() ? errno_line(e) : console::printable_inline(refused_link_text(refused_link)) + "\n"));
}

// This system's node in the network the lookup found, for the LOCAL column; 0 without one.
std::uint16_t local_node(const packet_path& p) { return p.lookup.found ? p.lookup.sysnum : 0; }

int run_list(const packet_path& p)
{
    file f;
    std::string link;
    // No lock: a listing never waits for anything and never keeps others waiting.
    if (!open_packet_file_to_read(f, p.host, link)) {
        open_failed(p, link);
        return 1;
    }
    // The list goes ahead all the same: it never waits.
    if (compaction_pending(f.fd()))
        to_stderr("Warning: a compaction of " + console::printable_inline(p.name) +
                  " is under way or was interrupted; the list may show bytes not yet moved\n");
    const std::int64_t size = f.length();
    header_reader reader(f);
    console::use_environment_locale();
    line_writer lines(console::codeset_utf8());
    const std::uint16_t local = local_node(p);

    std::int64_t pos = 0;
    long num = 0;  // packets found
    std::string broken;
    int read_error = 0;
    for (;;) {
        walked_header w = read_header_at(reader, pos);
        int got = w.got;
        if (got < 0) {
            read_error = errno;
            break;
        }
        if (got == 0) break;
        const net_header_rec& h = w.h;
        ++num;
        if (!lines.add(listline(num, h, local, p.lookup.board))) return output_failed();
        if (got < int(header_size)) {
            broken = "packet " + std::to_string(num) + " at offset " + std::to_string(pos) +
                     ": the header is cut short after " + std::to_string(got) + " of 24 bytes";
            break;
        }
        std::uint64_t need = packet_size(h);
        if (size >= 0 && std::uint64_t(size - pos) < need) {
            broken = "packet " + std::to_string(num) + " at offset " + std::to_string(pos) +
                     ": it claims " + std::to_string(need) + " bytes, but the file ends " +
                     std::to_string(size - pos) + " bytes after its start";
            break;
        }
        pos += std::int64_t(need);
    }
    if (!lines.flush()) return output_failed();
    if (read_error != 0) {
        to_stderr("Error: reading " + console::printable_inline(p.name) + " at offset " + std::to_string(pos) + "\n" +
                  errno_line(read_error));
        return 1;
    }
    if (!broken.empty()) {
        to_stderr("Error: the structure of " + console::printable_inline(p.name) + " breaks at " + broken + "\n");
        return 3;
    }
    return 0;
}

// Compaction reports failures through the console's plain messages, which go to
// standard output once the full screen is gone; in batch mode standard output holds only
// the result, so they are sent to standard error while it runs.
class stdout_to_stderr {
public:
    stdout_to_stderr()
    {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~stdout_to_stderr()
    {
        std::fflush(stdout);
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    stdout_to_stderr(const stdout_to_stderr&) = delete;
    stdout_to_stderr& operator=(const stdout_to_stderr&) = delete;

private:
    int saved_ = -1;
};

int run_compact(const packet_path& p)
{
    file f;
    std::string link;
    if (!open_packet_file(f, p.host, link)) {
        open_failed(p, link);
        return 1;
    }
    board_lock lock(f.fd(), p.name, lock_wait::line);
    if (!lock.held()) {
        to_stderr("Error: unable to lock " + console::printable_inline(p.name) + "\n" + errno_line(lock.error()));
        return 1;
    }
    // Compacted through the descriptor wherever the file now lies; a file that is gone
    // is left alone.
    file_place place = where_is(f, p.host);
    if (place != file_place::same) say_line(moved_text(console::printable_inline(p.name)));
    if (place == file_place::gone) return 1;
    console::status_line line(STDERR_FILENO);
    compact_progress progress;
    if (line.shown_on_terminal()) {
        progress = [&line, local = local_node(p), board = p.lookup.board](long num, const net_header_rec& h) {
            if (line.due()) line.show("    " + listline(num, h, local, board));
        };
    }
    compact_result r;
    {
        stdout_to_stderr redirect;
        // An interrupted compaction is finished first; one that cannot be leaves the file alone.
        const recovery rec = recover_compaction(p.name, f.fd(), p.lookup.board).what;
        if (rec == recovery::failed || rec == recovery::refused) return 1;
        r = compact_file(p.name, f.fd(), progress, p.lookup.board);
        line.blank();
    }
    if (!r.ok) return 1;
    std::printf("%s: %ld packets, %ld removed\n", console::printable_inline(p.name).c_str(), r.packets, r.removed);
    std::fflush(stdout);
    return 0;
}

// The sysop's way out of a refused journal: it goes, the packet file stays as it is.
// Under both locks, so a compaction that is running keeps its journal.
int run_discard(const packet_path& p)
{
    file f;
    std::string link;
    if (!open_packet_file(f, p.host, link)) {
        open_failed(p, link);
        return 1;
    }
    board_lock lock(f.fd(), p.name, lock_wait::line);
    if (!lock.held()) {
        to_stderr("Error: unable to lock " + console::printable_inline(p.name) + "\n" + errno_line(lock.error()));
        return 1;
    }
    const std::string name = console::printable_inline(p.name);
    std::string entry;
    if (journal_discard(f.fd(), entry)) {
        say_line(name + ": removed " + console::printable_inline(entry) + "; the file is left as it is.");
        return 0;
    }
    if (errno == ENOENT && !entry.empty()) {
        say_line(name + " has no compaction journal.");
        return 0;
    }
    int e = errno;
    to_stderr("Error: unable to remove the compaction journal of " + name +
              (entry.empty() ? "" : " (" + console::printable_inline(entry) + ")") + "\n" + errno_line(e));
    return 1;
}

}  // namespace

bool is_batch(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (mode_of(argv[i]) != mode::none) return true;
    return false;
}

int batch_main(int argc, char** argv)
{
    const std::string prog = argc > 0 && argv[0] ? argv[0] : "kapsul";
    mode m = mode::none;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        mode here = mode_of(argv[i]);
        if (here == mode::none) {
            args.emplace_back(argv[i]);
        } else if (m != mode::none && here != m) {
            const bool list_compact = (m == mode::list || m == mode::compact) && (here == mode::list || here == mode::compact);
            return usage_error(prog, list_compact ? "kapsul: --list and --compact cannot be combined"
                                                  : std::string("kapsul: ") + mode_names[int(m)] + " and " +
                                                        mode_names[int(here)] + " cannot be combined");
        } else {
            m = here;
        }
    }
    // A script that passes two names must not have one of them silently ignored.
    if (count_packet_names(args) != 1)
        return usage_error(prog, std::string("kapsul: ") + mode_names[int(m)] + " takes exactly one file name");
    packet_args a = parse_packet_args(args);
    packet_path p = packet_name(a.typed, a.netnum, say_line, a.bbsdir);
    switch (m) {
    case mode::list: return run_list(p);
    case mode::discard: return run_discard(p);
    default: return run_compact(p);
    }
}
