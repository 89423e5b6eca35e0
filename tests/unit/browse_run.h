// A browse loop over a small packet file, as start-up leaves it: the network known, the main
// screen drawn, the first page read and shown; keys go straight to the loop, and every
// screen it presents is kept.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/browse.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "run/runstate.h"
#include "screens/pageview.h"

class browse_run : public ::testing::Test {
protected:
    void start(const std::vector<fixture::packet>& ps)
    {
        rs.run.local_node = 10;
        rs.run.network_name = "TESTNET";
        fixture::write_packets(path, ps);
        ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
        rs.file.filename = "TEST.NET";
        rs.file.hostname = path;
        show_first_page(rs);
    }
    void press(std::initializer_list<int> keys)
    {
        for (int k : keys) browse_key(rs, k);
    }

    testsupport::snapping_scope scope;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
    runstate rs;
};
