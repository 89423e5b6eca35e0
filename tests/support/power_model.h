// A model of what a power cut leaves on disk, built from the file layer's seam: it sees
// every write, truncation, hole punched, flush, creation and removal the program makes in one
// directory, and can put the directory's files into any state a cut could have left.
//
// What is durable: a file's bytes and length as they were at its last fsync or fdatasync;
// a name created, removed or renamed once its directory was flushed (until then a renamed
// file is found under its old name after a cut). Everything since may or may
// not have reached the disk, in these ways (a cut chooses one):
// - lost: nothing since the last flush reached the disk;
// - kept: everything did (what a killed process leaves);
// - pages: each 4 KiB page of each write independently, a truncation's zeroing of the
//   rest of its page independently, and the length changes in order up to a chosen one
//   (a file system logs them in order);
// - torn: everything but the last write, of which only some of its 512-byte sectors.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

enum class cut_kind { lost, kept, pages, torn };

struct cut_choice {
    cut_kind kind = cut_kind::lost;
    std::uint64_t seed = 0;  // which pages, sectors and length changes reach the disk
};

std::string describe(const cut_choice& c);

class power_model {
public:
    // Watches the directory dir: its files count as durable as they are now.
    explicit power_model(const std::string& dir);
    ~power_model();
    power_model(const power_model&) = delete;
    power_model& operator=(const power_model&) = delete;

    // A write that did not pass the seam (the board's), not yet flushed.
    void note_write(const std::string& path, std::int64_t off, const std::string& bytes);
    // Stops watching and rewrites the directory's files as the cut leaves them (the
    // packet file keeps its inode).
    void cut(const cut_choice& how);

private:
    struct change {
        enum { write, truncate, extend } what;
        std::int64_t off = 0;  // write: where; truncate, extend: the new length
        std::string bytes;
    };
    struct entry {
        std::string durable;        // bytes at the last flush
        bool name_durable = false;  // the name is on disk after a cut
        bool exists = true;         // the name exists now
        std::vector<change> since;  // changes since the last flush
        std::string renamed_from;   // the name on disk until the rename is flushed
    };

    void seen(int what, int fd, const char* path, const void* data, std::int64_t off, std::int64_t len, int flags,
              const char* from);
    std::string path_of(int fd) const;
    std::string after_cut(const entry& e, const cut_choice& how) const;

    std::string dir_;
    std::map<std::string, entry> files_;
    std::map<int, std::string> dir_fds_;
    bool watching_ = true;
};

}  // namespace testsupport
