// Which board software's files the lookup read: what a packet file's marks mean
// depends on it.
#pragma once

enum class board_kind {
    none,   // no board files found: KAPSUL's own rules only
    wwiv4,  // CONFIG.DAT (config.json missing or unusable)
    wwiv5,  // config.json
};
