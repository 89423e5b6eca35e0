#include "app/batchargs.h"

#include "config/pktname.h"

namespace {

struct option {
    const char* name;
    batch_mode mode;  // none for --match
    bool takes_term;
};

constexpr option options[] = {
    {"--list", batch_mode::list, false},
    {"--compact", batch_mode::compact, false},
    {"--discard-journal", batch_mode::discard, false},
    {"--delete", batch_mode::remove, true},
    {"--move", batch_mode::move, true},
    {"--copy", batch_mode::copy, true},
    {"--requeue", batch_mode::requeue, true},
    {"--match", batch_mode::none, true},
};

const option* find_option(const std::string& arg)
{
    for (const option& o : options)
        if (arg == o.name) return &o;
    return nullptr;
}

}  // namespace

bool is_batch_option(const std::string& arg) { return find_option(arg) != nullptr; }

std::vector<std::string> batch_option_names()
{
    std::vector<std::string> names;
    for (const option& o : options) names.emplace_back(o.name);
    return names;
}

bool option_takes_term(const std::string& arg)
{
    const option* o = find_option(arg);
    return o != nullptr && o->takes_term;
}

const char* option_name(batch_mode m)
{
    for (const option& o : options)
        if (o.mode == m) return o.name;
    return "";
}

int names_taken(batch_mode m) { return m == batch_mode::move || m == batch_mode::copy ? 2 : 1; }

batch_command parse_batch_command(const std::vector<std::string>& args)
{
    batch_command c;
    bool match = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const option* o = find_option(args[i]);
        if (!o) {
            c.rest.push_back(args[i]);
            continue;
        }
        if (o->takes_term) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                c.error = std::string("kapsul: ") + o->name + " needs a find term";
                return c;
            }
            if (c.has_term) {
                c.error = "kapsul: give one find term";
                return c;
            }
            c.term = args[++i];
            c.has_term = true;
        }
        if (o->mode == batch_mode::none) {
            match = true;
            continue;
        }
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
    // A script that passes one name too many must not have one of them silently ignored.
    const int want = names_taken(c.mode);
    if (c.mode != batch_mode::none && count_packet_names(c.rest) != want) {
        c.error = std::string("kapsul: ") + option_name(c.mode) +
                  (want == 1 ? " takes exactly one file name" : " takes a file name and the file to send to");
    }
    return c;
}
