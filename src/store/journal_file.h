// Where the compaction journal of a packet file lies, whether it may be trusted, and the
// pointer on the packet file that finds it by any of the file's names.
//
// Trust: in a directory that others may write to, anyone could put a file at the
// journal's name, and its contents would decide what recovery writes over the packet
// file. So a journal is acted on only when it is a regular file with one link, owned by
// the user running KAPSUL or by root, and writable by its owner alone; it is opened
// without following a link, and made that way (O_EXCL, mode 0600).
//
// The pointer: an extended attribute on the packet file's inode (user.kapsul.journal,
// holding the journal's full path), set and flushed before the first change and removed
// after the journal. A hard link or a rename into another directory keeps it, so the
// journal is found whichever name opens the file. Where the file system keeps no
// extended attributes the journal is looked for beside the name the file is open by.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* journal_pointer_attr = "user.kapsul.journal";

// The journal's file name for the packet file of inode ino.
std::string journal_name(std::uint64_t ino);

enum class journal_entry {
    none,     // nothing at the name
    trusted,  // fd is open on it, for reading and writing
    refused,  // something KAPSUL may not act on: why says what
    failed,   // errno set
};

// Opens the entry at path (a full path) without following a link, when it is a journal
// KAPSUL may trust.
journal_entry open_journal_entry(const std::string& path, int& fd, std::string& why);

// Creates the journal at path, mode 0600, never over anything already at the name and
// never through a link. The descriptor, or -1 with errno set.
int create_journal_entry(const std::string& path);

// True when something lies at path (followed or not).
bool journal_entry_exists(const std::string& path);

enum class journal_pointer {
    none,         // the file has no pointer
    found,        // path holds the journal the pointer names
    unsupported,  // the file system keeps no extended attributes
    bad,          // a pointer that names no journal of this file: why says what
    failed,       // errno set
};

// The pointer on the packet file open on fd, of inode ino.
journal_pointer read_journal_pointer(int fd, std::uint64_t ino, std::string& path, std::string& why);

// Points the packet file on fd to the journal's path and flushes the pointer with the
// file. unsupported (and true) where the file system keeps no extended attributes;
// false with errno set when it fails otherwise.
bool set_journal_pointer(int fd, const std::string& path, bool& unsupported);

// Removes the pointer; true also when there was none or the file system keeps none.
bool clear_journal_pointer(int fd);

// The same for a pointer of another attribute (a send's record, sendrecord.h): it names,
// by a full path, an entry whose file name fits says is acceptable.
journal_pointer read_file_pointer(int fd, const char* attr, bool (*fits)(const std::string& name, std::uint64_t ino),
                                  std::uint64_t ino, std::string& path, std::string& why);
bool set_file_pointer(int fd, const char* attr, const std::string& path, bool& unsupported);
bool clear_file_pointer(int fd, const char* attr);
