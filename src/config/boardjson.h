// The JSON files of a WWIV 5 board: config.json in the board directory (the data
// directory) and networks.json in the data directory (the networks, index = number).
// Both read from text already in memory; any fault gives false and says why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/records.h"

// Larger files are refused unread: a board's files are a few kilobytes.
inline constexpr std::size_t board_json_max = 1 << 20;

struct json_read {
    bool ok = false;
    std::string why;  // when not ok: what is wrong, e.g. "not JSON"
};

// {"config": {"datadir": "data", ...}, ...}
json_read parse_config_json(const std::string& text, std::string& datadir);
// {"networks": [{"name": ..., "dir": ..., "sysnum": ..., ...}, ...]}; every entry must
// hold the three with the right types. Texts end at a NUL, as in the records.
json_read parse_networks_json(const std::string& text, std::vector<net_networks_rec>& nets);
