// Compaction over arbitrary files, optionally with injected I/O failures, in rounds made
// small so that short inputs reach every kind. A complete compaction must leave exactly
// what the reference filter below computes (every packet not marked deleted, in order,
// as far as the file goes); a failed one must leave the file as it was and nothing beside
// it, or its journal, from which the next run finishes the work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fuzz_support.h"
#include "io/file.h"
#include "store/compact.h"

namespace {

struct reference {
    std::string kept;
    std::vector<net_header_rec> headers;  // every packet's header, zero-filled when short
};

reference filter(const std::string& bytes)
{
    reference r;
    const std::uint64_t size = bytes.size();
    std::uint64_t pos = 0;
    while (pos < size) {
        const std::uint64_t got = std::min<std::uint64_t>(24, size - pos);
        std::uint8_t raw[24] = {};
        for (std::uint64_t i = 0; i < got; ++i) raw[i] = std::uint8_t(bytes[pos + i]);
        const net_header_rec h = decode_header(raw);
        r.headers.push_back(h);
        std::uint64_t extent = got;
        if (got == 24) extent += 2ull * h.list_len + h.length;
        extent = std::min(extent, size - pos);
        const bool marked = got >= 10 && h.main_type == 0xDEAD;
        if (!marked) r.kept += bytes.substr(pos, extent);
        pos += extent;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        // Failure reports go to standard output; libFuzzer speaks on standard error.
        int null = ::open("/dev/null", O_WRONLY);
        return null >= 0 && ::dup2(null, STDOUT_FILENO) >= 0;
    }();
    fuzz::check(quiet, "cannot silence standard output");

    // A failure mode byte, then the file.
    fuzz::cursor in{data, size};
    const std::uint8_t mode = in.byte();
    const std::uint8_t when = in.byte();
    const std::string bytes = in.rest();
    const std::string dir = fuzz::scratch_file("compact");
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/PKT.NET";
    fixture::write_file(path, bytes);
    const reference ref = filter(bytes);

    faults::clear();
    move_limits& limits = round_limits();
    limits.direct_min = 64 + (when & 0x70);
    limits.direct_max = limits.direct_min + 200;
    limits.journal_round = 100;
    const bool armed = mode & 1;
    if (armed) {
        static constexpr int errs[] = {EIO, ENOSPC, EACCES, EMFILE};
        const auto o = faults::op((mode >> 1) % 7);
        if (mode & 0x80) faults::fail_from(o, when % 16 + 1, errs[(mode >> 4) % 4]);
        else faults::fail_nth(o, when % 16 + 1, errs[(mode >> 4) % 4]);
    }
    long seen = 0;
    bool progress_ok = true;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    fuzz::check(fd >= 0, "cannot open the scratch file");
    const compact_result res = compact_file("PKT.NET", fd, [&](long num, const net_header_rec& h) {
        progress_ok = progress_ok && num == seen + 1 && std::size_t(seen) < ref.headers.size() &&
                      h == ref.headers[std::size_t(seen)];
        seen = num;
    });
    const int injected = faults::injected();
    faults::clear();
    const bool journal = fixture::dir_entries(dir).size() > 1;
    const recovery_result rec = recover_compaction("PKT.NET", fd);
    ::close(fd);

    const std::string after = fixture::read_whole(path);
    fuzz::check(fixture::dir_entries(dir) == std::vector<std::string>{"PKT.NET"}, "a scratch file was left behind");
    if (res.ok) {
        fuzz::check(!journal && rec.what == recovery::none, "a complete compaction left its journal");
        fuzz::check(after == ref.kept, "compacted file differs from the reference filter");
        fuzz::check(progress_ok && std::size_t(seen) == ref.headers.size(), "progress headers");
        fuzz::check(res.packets == long(ref.headers.size()), "packet count");
    } else {
        fuzz::check(armed && injected > 0, "compaction failed without a failure");
        if (journal) {
            fuzz::check(rec.what == recovery::finished, "the next run did not finish the work");
            fuzz::check(after == ref.kept, "the finished compaction differs from the reference filter");
        } else {
            fuzz::check(after == bytes, "a failed compaction changed the file");
        }
    }
    return 0;
}
