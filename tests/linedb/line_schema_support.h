// The line's schema made in a test's private cluster, as a line's engineer
// makes it: shared by the tests that start from an empty database.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "linedb/line_settings.h"
#include "linedb/line_start.h"
#include "tests/support/pg_cluster.h"

namespace kx::linedb {

inline void InitLineSchema(const test::PgCluster& cluster) {
    LineSettings owner;
    owner.connection = cluster.Connection("kx_line_owner");
    std::ostringstream out;
    ASSERT_EQ(InitLineDatabase(owner, out), 0) << out.str();
}

}  // namespace kx::linedb
