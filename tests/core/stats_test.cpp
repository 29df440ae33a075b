/*
 * Checks that the median of three unsorted values is the middle one.
 */
#include <gtest/gtest.h>
#include "core/signal/stats.h"
TEST(Placeholder, Builds) { EXPECT_EQ(nw::signal::quantile(nw::Series{3, 1, 2}, 0.5), 2.0f); }
