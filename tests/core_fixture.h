// A reset command processor on a raw memory image, with the log lines it writes captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lle.ge.Core.h"
#include "lle.ge.h"
#include "memory_image.h"
#include "temvo.log.h"

class CoreTest : public ::testing::Test {
public:
    struct Line {
        int level;
        std::string text;
        bool operator==(const Line&) const = default;
        friend void PrintTo(const Line& line, std::ostream* os) { *os << line.level << ": \"" << line.text << '"'; }
    };

    static constexpr uint32_t listBase = 0x08800000;

protected:
    void SetUp() override
    {
        savedLog = temvo::log::instance;
        savedLevel = temvo::log::ge.level;
        capture.Log = [](const temvo::log::Category*, temvo::log::Level level, const char* text) {
            captured().push_back({level, text});
        };
        temvo::log::instance = &capture;
        temvo::log::ge.level = 4;
        core.Reset();
        lle::ge::dirty_state_array.bits[0] = 0;
        captured().clear();
    }
    void TearDown() override
    {
        temvo::log::instance = savedLog;
        temvo::log::ge.level = savedLevel;
    }

    static std::vector<Line>& captured()
    {
        static std::vector<Line> lines;
        return lines;
    }
    std::vector<Line> log() const { return captured(); }
    // Captured lines that start with prefix.
    std::vector<std::string> logged(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const Line& line : log())
            if (line.text.rfind(prefix, 0) == 0)
                found.push_back(line.text);
        return found;
    }
    static uint32_t dirty() { return lle::ge::dirty_state_array.bits[0]; }

    // Writes command words from address on; returns the address after the last.
    uint32_t list(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t word : words) {
            memory.write32(address, word);
            address += 4;
        }
        return address;
    }
    static uint32_t cmd(uint32_t command, uint32_t parameter = 0) { return command << 24 | (parameter & 0xFFFFFF); }

    // Starts the list at address with the given stall address (0: none) and the engine running.
    void start(uint32_t address, uint32_t stall = 0)
    {
        lle::ge::Core::m_BD400108 = address;
        lle::ge::Core::m_BD40010C = stall;
        lle::ge::Core::m_BD400100 |= 1;
    }

    MemoryImage memory;
    lle::ge::Core core;

private:
    temvo::log::NullImplementation capture;
    temvo::log::Interface* savedLog = nullptr;
    int savedLevel = 0;
};
