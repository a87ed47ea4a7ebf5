// Seed material for tests only: installations use their own random secret file, never these.
#pragma once

#include <string>
#include <vector>

#include "platform/btlib/aes_256.h"

namespace BridgeTest {

// Two (selector, code) pairs with four 4-character seed texts each, as a fixed key source for tests.
struct SeedPair {
    const char* name;
    int code;
    const char* seeds[4];
};
constexpr SeedPair kTestSeedPairs[] = {
    {"BTIRIS", 170923, {"Kx7q", "P2vM", "9dLr", "Wm4Z"}},
    {"BTAUTH", 240511, {"h3Tn", "Qa8e", "Zr5u", "c1Yb"}},
};

inline Platform::Btlib::AES_256::CKey TestKey(const SeedPair& pair)
{
    Platform::Btlib::CSecretTexts seeds;
    for (const char* seed : pair.seeds) seeds.Add(std::string(seed));
    return Platform::Btlib::AES_256::MakeKey(seeds);
}

}  // namespace BridgeTest
