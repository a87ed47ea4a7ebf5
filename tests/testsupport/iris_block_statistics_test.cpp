// Block statistics of an iris ring, on images whose answer is known.
#include <gtest/gtest.h>

#include <stdexcept>

#include "testsupport/iris_block_statistics.h"

using namespace Corvane::testsupport;

TEST(IrisBlocks, MeasureSpreadAndNeighbourResemblance)
{
    struct Case {
        const char* name;
        int (*grey)(int x, int y);
        double stdLow, stdHigh, correlationLow, correlationHigh;
    };
    const Case cases[] = {
        // Blocks alternating 100 / 120 like a chessboard: neighbours always differ.
        {"chessboard", [](int x, int y) { return (x / 10 + y / 10) % 2 ? 120 : 100; }, 9.9, 10.1, -1.0, -0.95},
        // A slow ramp: neighbouring blocks nearly alike.
        {"ramp", [](int x, int) { return 60 + x / 5; }, 5, 40, 0.9, 1.0},
        // Stripes thinner than a block average out: no spread, and then no correlation either.
        {"fine stripes", [](int x, int) { return x % 2 ? 120 : 100; }, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GreyImage image(640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) image.at(x, y) = static_cast<std::uint8_t>(c.grey(x, y));
        const IrisBlockStatistics blocks = MeasureIrisBlocks(image, 320, 240, 48, 119);
        EXPECT_GT(blocks.blocks, 250) << c.name;
        EXPECT_GE(blocks.blockStd, c.stdLow) << c.name;
        EXPECT_LE(blocks.blockStd, c.stdHigh) << c.name;
        EXPECT_GE(blocks.neighbourCorrelation, c.correlationLow) << c.name;
        EXPECT_LE(blocks.neighbourCorrelation, c.correlationHigh) << c.name;
    }
    EXPECT_EQ(MeasureIrisBlocks(GreyImage(640, 480, 90), 320, 240, 118, 119).blocks, 0);  // ring thinner than a block
    EXPECT_THROW(MeasureIrisBlocks(GreyImage(64, 48), 32, 24, 5, 20, 0), std::invalid_argument);
}
