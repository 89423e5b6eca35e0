/*
 * Turns the words of a batch command line into a batch_command. One table of options drives
 * recognition, the values an option takes and the names used in messages. parse_batch_command
 * walks the words once from left to right, consumes the values that follow an option, and gathers
 * the words it does not know in rest. Checks that depend on the whole line come after the walk.
 * The first problem found returns a half-filled command with error set, so a caller must look at
 * error before using the other fields.
 */
#include "app/batchargs.h"

#include "config/pktname.h"
#include "ops/find.h"

namespace {

// What an option takes after it, besides the mode it sets.
enum class takes { nothing, term, term_and_address, seconds };

struct option {
    const char* name;
    batch_mode mode;  // none for --match and --wait
    takes after = takes::nothing;
    bool takes_term() const { return after == takes::term || after == takes::term_and_address; }
};

// option_name returns the first entry with a given mode, so for none it would give "--match"; the
// parser asks it only about a mode that is set.
constexpr option options[] = {
    {"--list", batch_mode::list},
    {"--summary", batch_mode::summary},
    {"--compact", batch_mode::compact},
    {"--discard-journal", batch_mode::discard},
    {"--delete", batch_mode::remove, takes::term},
    {"--move", batch_mode::move, takes::term},
    {"--copy", batch_mode::copy, takes::term},
    {"--requeue", batch_mode::requeue, takes::term},
    {"--readdress", batch_mode::readdress, takes::term_and_address},
    {"--match", batch_mode::none, takes::term},
    {"--wait", batch_mode::none, takes::seconds},
};

// The longest wait --wait takes: a day, far beyond any lock the board holds.
constexpr int wait_max_seconds = 86400;

// NODE or USER@NODE; node 0 addresses no system (it stands for a destination list).
bool parse_address(const std::string& s, new_address& to)
{
    const auto at = s.find('@');
    std::uint16_t user = 0;
    if (at != std::string::npos && !parse_decimal16(s.substr(0, at), user)) return false;
    if (!parse_decimal16(at == std::string::npos ? s : s.substr(at + 1), to.node) || to.node == 0) return false;
    // Set only when a user was given and the whole address holds; for "5" alone, to.user stays as
    // it was.
    if (at != std::string::npos) to.user = user;
    return true;
}

// Whole seconds, or seconds and a decimal fraction ("2", "0.5"), up to a day.
bool parse_seconds(const std::string& s, int& ms)
{
    // "1.25" gives whole 1, then 2 * 100 + 5 * 10 = 250, so 1250 ms. From the fourth decimal on,
    // scale is 0.
    std::size_t i = 0;
    long whole = 0, frac = 0, scale = 1000;
    if (s.empty()) return false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        whole = whole * 10 + (s[i] - '0');
        // Checked at each digit, so a long run of digits is refused before whole can overflow.
        if (whole > wait_max_seconds) return false;
    }
    if (i == 0) return false;
    if (i < s.size()) {
        // "2." is refused here, as ".5" is above: digits must stand on both sides of the point.
        if (s[i] != '.' || i + 1 == s.size()) return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            scale /= 10;
            frac += (s[i] - '0') * scale;  // past the milliseconds the digits add nothing
        }
    }
    ms = int(whole * 1000 + frac);
    // Catches a fraction beyond the full day: "86400.5" passes the check on whole but makes
    // 86400500 ms.
    return ms <= wait_max_seconds * 1000;
}

const option* find_option(const std::string& arg)
{
    for (const option& o : options)
        if (arg == o.name) return &o;
    return nullptr;
}

}  // namespace

// True for --match and --wait too, so a line with only these still reaches the parser, which says
// what is wrong.
bool is_batch_option(const std::string& arg) { return find_option(arg) != nullptr; }

bool option_takes_term(const std::string& arg)
{
    const option* o = find_option(arg);
    return o != nullptr && o->takes_term();
}

std::vector<std::string> batch_option_names()
{
    std::vector<std::string> names;
    for (const option& o : options) names.emplace_back(o.name);
    return names;
}

const char* option_name(batch_mode m)
{
    for (const option& o : options)
        if (o.mode == m) return o.name;
    return "";
}

int names_taken(batch_mode m)
{
    if (m == batch_mode::summary) return 0;
    return m == batch_mode::move || m == batch_mode::copy ? 2 : 1;
}

namespace {

// Takes --wait's seconds from args[i + 1]; false, with c.error set, when they are wrong.
bool take_wait(const std::vector<std::string>& args, std::size_t& i, batch_command& c)
{
    int ms = 0;
    if (i + 1 >= args.size() || !parse_seconds(args[i + 1], ms)) {
        c.error = "kapsul: --wait needs a number of seconds (0 to 86400)";
        return false;
    }
    c.wait_ms = ms;
    // Leaves i on the value just used; the parser's loop then steps past it.
    ++i;
    return true;
}

// Takes --readdress's new address after its term.
bool take_address(const std::vector<std::string>& args, std::size_t& i, batch_command& c)
{
    if (i + 1 >= args.size() || !parse_address(args[i + 1], c.to)) {
        c.error = "kapsul: --readdress needs the new address after its term: NODE or USER@NODE (1 to 65535)";
        return false;
    }
    ++i;
    return true;
}

}  // namespace

batch_command parse_batch_command(const std::vector<std::string>& args)
{
    batch_command c;
    // Remembered until the walk ends, since --list may come after --match.
    bool match = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const option* o = find_option(args[i]);
        if (!o) {
            c.rest.push_back(args[i]);
            continue;
        }
        // Handled before the test for mode none below, which would otherwise take --wait for
        // --match.
        if (o->after == takes::seconds) {
            if (!take_wait(args, i, c)) return c;
            continue;
        }
        if (o->takes_term()) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                c.error = std::string("kapsul: ") + o->name + " needs a find term";
                return c;
            }
            if (c.has_term) {
                c.error = "kapsul: give one find term";
                return c;
            }
            // The next word is the term whatever it looks like: in "--delete --list", "--list" is
            // the term.
            c.term = args[++i];
            c.has_term = true;
            if (o->after == takes::term_and_address && !take_address(args, i, c)) return c;
        }
        if (o->mode == batch_mode::none) {
            match = true;
            continue;
        }
        // The same mode given twice, as in "--list --list", is accepted.
        if (c.mode != batch_mode::none && c.mode != o->mode) {
            const bool list_compact = (c.mode == batch_mode::list || c.mode == batch_mode::compact) &&
                                      (o->mode == batch_mode::list || o->mode == batch_mode::compact);
            c.error = list_compact
                          ? "kapsul: --list and --compact cannot be combined"
                          : std::string("kapsul: ") + option_name(c.mode) + " and " + o->name + " cannot be combined";
            return c;
        }
        c.mode = o->mode;
    }
    if (match && c.mode != batch_mode::list) {
        c.error = "kapsul: --match goes with --list";
        return c;
    }
    // A listing takes no lock, so it has nothing to wait for.
    if (c.wait_ms && (c.mode == batch_mode::list || c.mode == batch_mode::summary || c.mode == batch_mode::none)) {
        c.error = "kapsul: --wait goes with an operation that changes the file";
        return c;
    }
    // A script that passes one name too many must not have one of them silently ignored.
    const int want = names_taken(c.mode);
    // Without a mode no error is set here; batch_main finds no steps for it and reports the usage.
    if (c.mode != batch_mode::none && count_packet_names(c.rest) != want) {
        c.error = std::string("kapsul: ") + option_name(c.mode) +
                  (want == 0   ? " takes no file name: it shows every packet file of the network"
                   : want == 1 ? " takes exactly one file name"
                               : " takes a file name and the file to send to");
    }
    return c;
}
