// The command line of batch mode: which operation, its find term and the names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class batch_mode { none, list, compact, discard, remove, move, copy, requeue, readdress, summary };

// --readdress's new address: USER@NODE, or NODE alone (each addressee keeps its user).
struct new_address {
    std::optional<std::uint16_t> user;
    std::uint16_t node = 0;
};

struct batch_command {
    batch_mode mode = batch_mode::none;
    bool has_term = false;
    std::string term;  // after --match, --delete, --move, --copy, --requeue or --readdress
    new_address to;    // --readdress
    // --wait: how long to wait for the board's lock before giving up; none waits for as
    // long as the board holds it.
    std::optional<int> wait_ms;
    std::vector<std::string> rest;  // the other arguments: the names and ".x"
    std::string error;              // set when the command line is wrong
};

// True when arg is one of batch mode's options.
bool is_batch_option(const std::string& arg);
// True when arg is one that the next argument, a find term, goes with.
bool option_takes_term(const std::string& arg);
// Every batch option, as the usage and the completion name them.
std::vector<std::string> batch_option_names();
// args are the arguments after the program name.
batch_command parse_batch_command(const std::vector<std::string>& args);
// How many file names the mode takes: none (--summary), FILE, or FILE and DEST.
int names_taken(batch_mode m);
const char* option_name(batch_mode m);
