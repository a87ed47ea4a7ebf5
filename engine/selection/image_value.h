// One evaluated camera frame as it travels through the selection: its fields (focus, candidate box,
// circles, extraction and pairing results, distance status) and its image and template buffers.
#pragma once

#include <cstdint>

#include "engine/selection/selection_table.h"
#include "imaging/image_buffer.h"

namespace Corvane {

class CRecyclePool;

// Distance status codes of a value.
constexpr std::int32_t kDistanceNoIris = 0;
constexpr std::int32_t kDistanceTooClose = 1;  // the iris is too large
constexpr std::int32_t kDistanceTooFar = 2;
constexpr std::int32_t kDistanceRight = 4096;
constexpr std::int32_t kDistanceToCompute = 4097;  // still to be computed from the iris radius
constexpr std::int32_t kDistanceEyeCheckFailed = 4098;

// A box in pixels: x, y, width, height, right, bottom.
struct ValueBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// One measurement of the fake-iris filter and whether it was taken.
struct FakeMeasure {
    std::uint8_t flag = 0;
    double value = 0.0;
};

// The plain fields of a value: what "copy the fields" copies. Buffers and the owner are not among them.
struct ImageValueFields {
    std::uint8_t valid = 0;      // a finished result of delivery quality
    std::uint8_t enrolment = 0;  // taken in enrolment (1) or match capture (0)
    std::int32_t modeCode = kNoModeCode;
    std::int32_t reserved = 0;
    ValueBox eyeRegion;  // the region handed to eye location; the single-eye pipeline leaves it empty
    std::uint8_t scored = 0;
    double focusScore = 0.0;
    std::uint8_t candidateFound = 0;
    ValueBox candidateBox;  // 640 x 480 coordinates
    std::uint8_t pupilFound = 0;
    std::int32_t pupilX = 0;
    std::int32_t pupilY = 0;
    std::int32_t pupilRadius = 0;
    std::uint8_t irisFound = 0;
    std::int32_t irisX = 0;
    std::int32_t irisY = 0;
    std::int32_t irisRadius = 0;
    std::uint8_t extracted = 0;
    double usableIris = 0.0;  // percentage, from the template extraction
    std::uint8_t evaluated = 0;
    std::int32_t evaluationWord = 0;
    std::uint8_t paired = 0;
    std::int32_t pairCount = 0;
    std::uint8_t statusSet = 0;
    std::int32_t status = 0;  // a distance status code
    std::uint8_t numbered = 0;
    std::uint32_t frameNumber = 0;  // the selector's frame counter when the value was taken
    std::uint8_t reservedByte = 0;
    std::int32_t reservedWord = 0;
    std::uint8_t fakeTested = 0;
    std::uint8_t fake = 0;
    FakeMeasure edgeRatio;
    FakeMeasure irisBoxDensity;
    FakeMeasure ringDensity;
    FakeMeasure pupilDarkness;
    // The selector's run (counted up by every Clear) in which the value was taken: a result of an
    // earlier run is never delivered into a later one.
    std::uint32_t generation = 0;
};

// A value with its buffers. The images are zero-filled at construction and never cleared by Reset;
// they move between values by exchange (Swap) only.
class CImageValue : public ImageValueFields {
public:
    // Template buffers of the given sizes in bytes; a size of 0 or below makes none.
    CImageValue(int enrolTemplateSize, int matchTemplateSize);
    virtual ~CImageValue();
    CImageValue(const CImageValue&) = delete;
    CImageValue& operator=(const CImageValue&) = delete;

    // Clears every field except the enrolment flag and the mode code, and zero-fills the templates.
    void Reset();

    // Copies the plain fields of `other` (no buffer, no owner).
    void CopyFieldsFrom(const ImageValueFields& other) { static_cast<ImageValueFields&>(*this) = other; }

    // True when every image and every requested template buffer was allocated (allocation failures
    // leave a buffer empty; such a value must not be used).
    bool HasAllBuffers() const;

    CImage640x480 grey;
    CImage320x240 half;
    CImage320x240u16 pairSums;
    CImage160x120 quarter;
    CImage320x240 edges;
    CByteBlock enrolTemplate;
    CByteBlock matchTemplate;
    CRecyclePool* owner = nullptr;  // the pool that made the value, or null

private:
    int m_enrolSize;
    int m_matchSize;
};

// The values of the selector's pool.
class CImageValue_Internal : public CImageValue {
public:
    using CImageValue::CImageValue;
    ~CImageValue_Internal() override;
};

// True when `b` is better than `a`: by usable-iris percentage when the two differ by more than 5.0,
// else by a strictly higher focus score.
bool IsBetterValue(const ImageValueFields& a, const ImageValueFields& b);

// The distance status of a value under the current row's limits of its kind: 0 without an iris, 4098
// kept, 1 for a radius at or above the upper bound, 4096 above the lower bound, else 2.
std::int32_t DistanceStatus(const ImageValueFields& value);

// Exchanges two buffers when they hold the same number of elements (a failed allocation holds none).
template <typename Buffer>
void ExchangeIfSameSize(Buffer& a, Buffer& b)
{
    if (a.count == b.count) a.Swap(b);
}

// Copies one byte block into another when both hold data of the same size; true when copied.
bool CopyBlock(const CByteBlock& from, CByteBlock& to);

}  // namespace Corvane
