/*
 * Extracts the data directory from config.json and the networks from networks.json, checking types
 * before a value is used. Both parsers start with parse_object and return the first fault they
 * meet as text. The caller's datadir or nets is assigned only after the last check, so a failure
 * leaves it as it was.
 */
#include "config/boardjson.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Deeper nesting than any board file has: refused before parsing, so no input can make
// the parser or the value's destruction go deep.
constexpr int depth_max = 64;

// Counts open brackets without parsing: 64 levels pass, the 65th is refused. Brackets inside
// strings do not count. Unmatched closing brackets are not noticed here, as the parser itself
// stops at them.
bool nesting_ok(const std::string& text)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > depth_max) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

json_read fail(std::string why) { return {false, std::move(why)}; }

// Parses text as one JSON object; a discarded value when it is not one.
json_read parse_object(const std::string& text, json& out)
{
    // Size and nesting must be tested before json::parse, which is what they protect.
    if (text.size() > board_json_max) return fail("too large");
    if (!nesting_ok(text)) return fail("nested too deeply");
    // The false turns exceptions off: malformed text comes back as a discarded value.
    out = json::parse(text, nullptr, false);
    if (out.is_discarded()) return fail("not JSON");
    if (!out.is_object()) return fail("not a JSON object");
    return {true, {}};
}

std::string up_to_nul(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

json_read parse_config_json(const std::string& text, std::string& datadir)
{
    json doc;
    json_read r = parse_object(text, doc);
    if (!r.ok) return r;
    auto config = doc.find("config");
    if (config == doc.end() || !config->is_object()) return fail("no \"config\" object");
    auto dir = config->find("datadir");
    if (dir == config->end()) return fail("no \"datadir\"");
    if (!dir->is_string()) return fail("\"datadir\" is not a string");
    datadir = up_to_nul(dir->get<std::string>());
    return r;
}

json_read parse_networks_json(const std::string& text, std::vector<net_networks_rec>& nets)
{
    json doc;
    json_read r = parse_object(text, doc);
    if (!r.ok) return r;
    auto list = doc.find("networks");
    if (list == doc.end() || !list->is_array()) return fail("no \"networks\" array");
    // Filled aside and moved to nets at the end, so a fault in a later entry does not leave a
    // partial list.
    std::vector<net_networks_rec> out;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& n = (*list)[i];
        const std::string which = "network " + std::to_string(i);
        // One bad entry fails the whole file: a network's number is its index, and skipping an
        // entry would renumber those after it.
        if (!n.is_object()) return fail(which + " is not an object");
        auto name = n.find("name");
        auto dir = n.find("dir");
        auto sysnum = n.find("sysnum");
        if (name == n.end() || !name->is_string()) return fail(which + ": \"name\" is missing or not a string");
        if (dir == n.end() || !dir->is_string()) return fail(which + ": \"dir\" is missing or not a string");
        // Negative numbers and fractions are not unsigned and are refused. The range is tested
        // before narrowing, since 65536 would turn into node 0.
        if (sysnum == n.end() || !sysnum->is_number_unsigned() || sysnum->get<std::uint64_t>() > 65535)
            return fail(which + ": \"sysnum\" is missing or not a node number");
        net_networks_rec rec;
        rec.name = up_to_nul(name->get<std::string>());
        rec.dir = up_to_nul(dir->get<std::string>());
        rec.sysnum = std::uint16_t(sysnum->get<std::uint64_t>());
        out.push_back(std::move(rec));
    }
    nets = std::move(out);
    return r;
}
