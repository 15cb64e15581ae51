#include "support/EngineDriver.h"
#include <gtest/gtest.h>
TEST (SerovinEngine, StartsIdle) { SerovinEngine e; EXPECT_EQ (e.status.load(), 0); }
