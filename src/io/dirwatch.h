// Watching directories for the files written, created, removed or renamed in them, so a
// screen can follow what the board does without a key. One inotify descriptor holds a
// watch a directory (never one a file: the board creates and removes its files). Without
// inotify, or past the user's limit of watches, nothing is watched and the caller has
// what F5 gives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class dir_watch {
public:
    dir_watch() = default;
    ~dir_watch();
    dir_watch(dir_watch&& o) noexcept;
    dir_watch& operator=(dir_watch&& o) noexcept;
    dir_watch(const dir_watch&) = delete;
    dir_watch& operator=(const dir_watch&) = delete;

    // Watches dir as the index-th directory of this watch (the count of earlier adds);
    // false when it cannot be watched, silently: the others go on.
    bool add(const std::string& dir);
    // The descriptor that is readable when changes wait; -1 when nothing is watched.
    int fd() const { return watches_ > 0 ? fd_ : -1; }

    // What changed in a watched directory: a file's name, or every file (name empty)
    // when the kernel's queue overflowed or the directory itself went.
    struct change {
        std::size_t dir = 0;  // the order of add
        std::string name;
    };
    // The changes that have arrived, without waiting; none when nothing is watched.
    std::vector<change> take();

private:
    void close();

    int fd_ = -1;
    std::vector<int> wds_;  // the kernel's watch descriptor of each add, -1 where it failed
    int watches_ = 0;       // adds that are watched
};
