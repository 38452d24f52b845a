// A test that runs with the engine's log category at a level of its own and puts the host's level back after.
#pragma once

#include <gtest/gtest.h>

#include "temvo.log.h"

template <int level>
class AtLogLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLevel = temvo::log::ge.level;
        temvo::log::ge.level = level;
    }
    void TearDown() override { temvo::log::ge.level = savedLevel; }

private:
    int savedLevel = 0;
};
