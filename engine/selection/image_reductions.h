// The frame's cheap reductions on the streaming thread: grey from the 24-bit frame, and the 2 x 2 and
// 4 x 4 down-samplers. Each has a portable form and, where the processor has SSSE3, a vectorised form
// that gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr std::size_t kFramePixels = static_cast<std::size_t>(kFrameWidth) * kFrameHeight;
constexpr std::size_t kFrameBytes24 = kFramePixels * 3;  // 921,600
constexpr int kHalfWidth = 320;
constexpr int kHalfHeight = 240;
constexpr std::size_t kHalfPixels = static_cast<std::size_t>(kHalfWidth) * kHalfHeight;
constexpr int kQuarterWidth = 160;
constexpr int kQuarterHeight = 120;
constexpr std::size_t kQuarterPixels = static_cast<std::size_t>(kQuarterWidth) * kQuarterHeight;

// True when the processor has SSSE3 (asked once).
bool CpuHasSsse3();

// Grey 640 x 480 from a 24-bit frame (three bytes a pixel, 921,600 bytes): byte 0 of each pixel. With
// `inOrder` false the rows are reversed (the frame's last row becomes row 0), as for the camera's bottom-up
// frames. `vectorised` needs SSSE3.
void GreyFromFrame24(const std::uint8_t* frame, std::uint8_t* grey, bool inOrder, bool vectorised);

// From the 640 x 480 grey image, for each 2 x 2 block with sum s: pairSums = s, pairAverages = s >> 2,
// averages = min(s >> 2, 255); 320 x 240 each. `vectorised` needs SSSE3.
void Downsample2x2(const std::uint8_t* grey, std::uint16_t* pairAverages, std::uint16_t* pairSums,
                   std::uint8_t* averages, bool vectorised);

// The 160 x 120 mean of 4 x 4 blocks from the 320 x 240 pair sums: (sum of 2 x 2 pair sums) >> 4.
void Downsample2x2FromPairSums(const std::uint16_t* pairSums, std::uint8_t* quarter);

}  // namespace Corvane
