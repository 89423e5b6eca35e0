/*
 * Keeps, for each watched file, the bytes of its last flush and the list of changes made since,
 * fed by the observer on the file layer and by note_write(). A flush of a file folds its changes
 * into the durable bytes; a flush of the directory settles its names. cut() ends the watching,
 * replays the pending changes of each file as the chosen kind allows and writes the result back.
 * Files are found by their absolute path, so the directory is resolved to its canonical form at
 * the start.
 */
#include "support/power_model.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture/fixture.h"
#include "io/file.h"

namespace testsupport {

namespace {

constexpr std::int64_t page = 4096;
constexpr std::int64_t sector = 512;

std::string parent_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string read_fd(int fd)
{
    // A descriptor open for writing only is read through a descriptor of its own.
    int own = -1;
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        fd = own;
    }
    std::string all;
    char buf[65536];
    // pread with its own offset leaves the file position of the program's descriptor where it was.
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        all.append(buf, std::size_t(n));
        at += n;
    }
    if (own >= 0) ::close(own);
    return all;
}

// A write beyond the end fills the gap with zeros, as a file does.
void put_bytes(std::string& data, std::int64_t off, const char* p, std::int64_t n)
{
    if (std::int64_t(data.size()) < off + n) data.resize(std::size_t(off + n), '\0');
    data.replace(std::size_t(off), std::size_t(n), p, std::size_t(n));
}

}  // namespace

std::string describe(const cut_choice& c)
{
    static const char* names[] = {"lost", "kept", "pages", "torn"};
    return std::string(names[int(c.kind)]) + " (seed " + std::to_string(c.seed) + ")";
}

power_model::power_model(const std::string& dir) : dir_(std::filesystem::canonical(dir).string())
{
    for (const auto& name : fixture::dir_entries(dir_)) {
        const std::string path = dir_ + "/" + name;
        if (!std::filesystem::is_regular_file(path)) continue;
        files_[path] = entry{fixture::read_whole(path), true, true, {}, {}};
    }
    faults::observe([this](const faults::call_effect& e) {
        seen(int(e.what), e.fd, e.path, e.data, std::int64_t(e.off), std::int64_t(e.len), e.flags, e.from);
    });
}

power_model::~power_model()
{
    // After cut() the observer is already removed, and whatever has been installed since is left
    // alone.
    if (watching_) faults::observe(nullptr);
}

std::string power_model::path_of(int fd) const
{
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    return std::string(target, std::size_t(n));  // "... (deleted)" matches nothing watched
}

// The path is made canonical to match the keys of files_, so the file must exist, or canonical
// throws. A file that is not watched is ignored.
void power_model::note_write(const std::string& path, std::int64_t off, const std::string& bytes)
{
    auto it = files_.find(std::filesystem::canonical(path).string());
    if (it != files_.end()) it->second.since.push_back(change{change::write, off, bytes});
}

void power_model::seen(int what, int fd, const char* path, const void* data, std::int64_t off, std::int64_t len,
                       int flags, const char* from)
{
    using faults::effect;
    switch (effect(what)) {
    case effect::open: {
        std::string p = path ? std::string(path) : std::string();
        if (p.empty() || p[0] != '/') p = path_of(fd);
        // Only files directly in the directory count, and only an open that may create one.
        if (parent_of(p) != dir_ || !(flags & O_CREAT)) return;
        auto it = files_.find(p);
        // A new file starts with no durable bytes and no durable name, so a cut before the
        // directory is flushed removes it. A file already known keeps its state.
        if (it == files_.end() || !it->second.exists) files_[p] = entry{std::string(), false, true, {}, {}};
        return;
    }
    case effect::write:
    case effect::truncate:
    case effect::reserve: {
        auto it = files_.find(path_of(fd));
        if (it == files_.end()) return;
        if (effect(what) == effect::write)
            it->second.since.push_back(
                change{change::write, off, std::string(static_cast<const char*>(data), std::size_t(len))});
        else
            it->second.since.push_back(
                change{effect(what) == effect::truncate ? change::truncate : change::extend, len, {}});
        return;
    }
    case effect::punch: {
        // The hole reads as zeros, up to the file's length (which it keeps); until the
        // next flush each page of it may or may not have reached the disk, as a write's.
        auto it = files_.find(path_of(fd));
        struct stat st {};
        if (it == files_.end() || ::fstat(fd, &st) != 0) return;
        const std::int64_t n = std::min(len, std::int64_t(st.st_size) - off);
        if (n > 0) it->second.since.push_back(change{change::write, off, std::string(std::size_t(n), '\0')});
        return;
    }
    case effect::fsync:
    case effect::fdatasync: {
        const std::string p = path_of(fd);
        // Flushing the directory makes removals final and the present names durable, but leaves
        // the pending bytes of each file pending.
        if (p == dir_) {
            for (auto it = files_.begin(); it != files_.end();) {
                if (!it->second.exists) {
                    it = files_.erase(it);
                } else {
                    it->second.name_durable = true;
                    it->second.renamed_from.clear();
                    ++it;
                }
            }
            return;
        }
        auto it = files_.find(p);
        if (it == files_.end()) return;
        // Read back from the file itself rather than replayed from the changes, so the durable
        // state is what the file really holds. The name does not become durable here.
        it->second.durable = read_fd(fd);
        it->second.since.clear();
        return;
    }
    case effect::unlink: {
        auto it = files_.find(path ? std::string(path) : std::string());
        // The entry stays until the directory is flushed, since a cut before that brings the file
        // back.
        if (it != files_.end()) it->second.exists = false;
        return;
    }
    case effect::rename: {
        auto it = files_.find(from ? std::string(from) : std::string());
        if (it == files_.end() || !path) return;
        entry moved = it->second;
        // The inode's old name stays on disk until the directory is flushed.
        if (moved.name_durable) moved.renamed_from = it->first;
        // Of two renames before a flush, a to b to c, the second finds this false and leaves
        // renamed_from at a, the name still on disk.
        moved.name_durable = false;
        moved.exists = true;
        files_.erase(it);
        files_[path] = moved;
        return;
    }
    }
}

// Works in two passes: the first counts the changes of length and finds the last write, the second
// applies the changes to the durable bytes. Bytes and length are decided separately, so a page may
// reach the disk while the length that covers it does not.
std::string power_model::after_cut(const entry& e, const cut_choice& how) const
{
    // Seeded from the choice and the number of changes only, so the same choice on the same
    // history leaves the same bytes and a failure can be repeated.
    std::mt19937_64 rng(how.seed * 0x9E3779B97F4A7C15ull + e.since.size());
    auto coin = [&rng] { return (rng() & 1) != 0; };

    // The length changes in order, and which of them reached the disk.
    std::size_t size_changes = 0, last_write = e.since.size();
    {
        std::int64_t cur = std::int64_t(e.durable.size());
        for (std::size_t i = 0; i < e.since.size(); ++i) {
            const change& c = e.since[i];
            std::int64_t now = c.what == change::write      ? std::max(cur, c.off + std::int64_t(c.bytes.size()))
                               : c.what == change::truncate ? c.off
                                                            : std::max(cur, c.off);
            if (now != cur) ++size_changes;
            if (c.what == change::write) last_write = i;
            cur = now;
        }
    }
    // For pages, a number from 0 to size_changes is drawn, and that many of the first length
    // changes survive. The torn kind keeps them all, so a lost sector past the old end reads as
    // zeros.
    std::size_t lengths_kept = how.kind == cut_kind::lost    ? 0
                               : how.kind == cut_kind::pages ? std::size_t(rng() % (size_changes + 1))
                                                             : size_changes;

    std::string data = e.durable;
    std::int64_t cur = std::int64_t(data.size()), disk_len = cur;
    std::size_t size_seen = 0;
    for (std::size_t i = 0; i < e.since.size(); ++i) {
        const change& c = e.since[i];
        std::int64_t now = cur;
        if (c.what == change::write) {
            const std::int64_t n = std::int64_t(c.bytes.size());
            now = std::max(cur, c.off + n);
            const bool torn = how.kind == cut_kind::torn && i == last_write;
            const std::int64_t unit = torn ? sector : page;
            for (std::int64_t at = c.off; at < c.off + n;) {
                // Pieces end at multiples of the unit in the file, not in the write. With pages,
                // 5000 bytes at offset 4000 make three pieces, ending at 4096, 8192 and 9000, each
                // with a coin of its own.
                const std::int64_t next = std::min(c.off + n, (at / unit + 1) * unit);
                const bool keep = how.kind == cut_kind::kept || ((how.kind == cut_kind::pages || torn) && coin()) ||
                                  (how.kind == cut_kind::torn && !torn);
                if (keep) put_bytes(data, at, c.bytes.data() + (at - c.off), next - at);
                at = next;
            }
        } else if (c.what == change::truncate) {
            now = c.off;
        } else {
            now = std::max(cur, c.off);
        }
        // size_seen grows only when the length really changes, which keeps it in step with the
        // count of the first pass. A truncation that survives cuts data at once, so that a later
        // extension shows zeros and not the old bytes.
        if (now != cur && ++size_seen <= lengths_kept) {
            disk_len = now;
            if (c.what == change::truncate && std::int64_t(data.size()) > now) data.resize(std::size_t(now));
        } else if (c.what == change::truncate && how.kind == cut_kind::pages && coin()) {
            // The truncation's zeroing of the rest of its page reached the disk, its length did not.
            const std::int64_t end =
                std::min<std::int64_t>(std::int64_t(data.size()), (c.off + page - 1) / page * page);
            // A truncation to 5000 clears from there up to 8192, or to the end of the data if that
            // comes first.
            for (std::int64_t at = c.off; at < end; ++at) data[std::size_t(at)] = '\0';
        }
        // Follows the length the program saw, even where the disk's length stayed behind, since
        // later changes were made against it.
        cur = now;
    }
    // Drops bytes written past the surviving length. With 100 durable bytes, a write of 50 at
    // offset 80 and its length change lost, the file ends at 100 again.
    data.resize(std::size_t(disk_len), '\0');
    return data;
}

void power_model::cut(const cut_choice& how)
{
    // Stopped before anything is rewritten, so the model does not record its own work.
    faults::observe(nullptr);
    watching_ = false;
    for (const auto& [path, e] : files_) {
        // Names: a killed process leaves them as they are; a cut, as last flushed.
        const bool on_disk = how.kind == cut_kind::kept ? e.exists : e.name_durable;
        // A file removed without a directory flush is still durable by name and is created again
        // here. One renamed without a flush goes back to its old name, and one created without a
        // flush is removed.
        if (on_disk) {
            fixture::write_file(path, after_cut(e, how));
        } else if (how.kind != cut_kind::kept && !e.renamed_from.empty()) {
            // The rename never reached the disk: the inode under its old name.
            if (::rename(path.c_str(), e.renamed_from.c_str()) != 0) ::unlink(path.c_str());
            fixture::write_file(e.renamed_from, after_cut(e, how));
        } else {
            ::unlink(path.c_str());
        }
    }
}

}  // namespace testsupport
