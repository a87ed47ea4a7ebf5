/*
 * Makes values with zero-filled template buffers, clears them between uses while keeping their
 * kind and mode, and checks that every buffer was allocated; it also holds the rules the workers
 * use to rank two values, to turn an iris radius into a distance status and to copy a byte block.
 */
#include "engine/selection/image_value.h"

#include <cmath>
#include <cstring>

#include "engine/selection/selection_table.h"

namespace Corvane {

namespace {

constexpr double kUsableIrisMargin = 5.0;

void ZeroFill(CByteBlock& block)
{
    // An empty block, such as one whose allocation failed, is left alone.
    if (block.data) std::memset(block.data, 0, block.count);
}

}  // namespace

// Negative sizes count as 0, so no template buffer is made; a failed Resize leaves the buffer
// short, which HasAllBuffers then reports.
CImageValue::CImageValue(int enrolTemplateSize, int matchTemplateSize)
    : m_enrolSize(enrolTemplateSize > 0 ? enrolTemplateSize : 0),
      m_matchSize(matchTemplateSize > 0 ? matchTemplateSize : 0)
{
    if (m_enrolSize > 0 && enrolTemplate.Resize(static_cast<std::uint32_t>(m_enrolSize))) ZeroFill(enrolTemplate);
    if (m_matchSize > 0 && matchTemplate.Resize(static_cast<std::uint32_t>(m_matchSize))) ZeroFill(matchTemplate);
}

CImageValue::~CImageValue() = default;

CImageValue_Internal::~CImageValue_Internal() = default;

void CImageValue::Reset()
{
    // Copying default fields would also clear the kind and the mode, so both are saved first and
    // put back afterwards; the frame number and the run stamp are cleared.
    const std::uint8_t keptEnrolment = enrolment;
    const std::int32_t keptMode = modeCode;
    CopyFieldsFrom(ImageValueFields{});
    enrolment = keptEnrolment;
    modeCode = keptMode;
    ZeroFill(enrolTemplate);
    ZeroFill(matchTemplate);
}

bool CImageValue::HasAllBuffers() const
{
    if (!grey.data || !half.data || !pairSums.data || !quarter.data || !edges.data) return false;
    if (m_enrolSize > 0 && enrolTemplate.count != static_cast<std::uint32_t>(m_enrolSize)) return false;
    if (m_matchSize > 0 && matchTemplate.count != static_cast<std::uint32_t>(m_matchSize)) return false;
    return true;
}

bool IsBetterValue(const ImageValueFields& a, const ImageValueFields& b)
{
    // For example, 80.0 against 86.0 picks b whatever the focus, while 80.0 against 84.0 leaves
    // the choice to focus, and equal focus scores keep a.
    if (std::fabs(a.usableIris - b.usableIris) > kUsableIrisMargin) return b.usableIris > a.usableIris;
    return b.focusScore > a.focusScore;
}

std::int32_t DistanceStatus(const ImageValueFields& value)
{
    const SelectionLimits& limits = LimitsFor(CurrentSelectionParams(), value.enrolment != 0);
    // The order matters: a missing iris wins over a kept eye-check failure, and a radius equal to
    // the lower bound counts as too far.
    if (!value.irisFound) return kDistanceNoIris;
    if (value.status == kDistanceEyeCheckFailed) return kDistanceEyeCheckFailed;
    if (value.irisRadius >= limits.irisRadiusUpper) return kDistanceTooClose;
    if (value.irisRadius > limits.irisRadiusLower) return kDistanceRight;
    return kDistanceTooFar;
}

bool CopyBlock(const CByteBlock& from, CByteBlock& to)
{
    // Nothing is copied when the sizes differ, not even in part.
    if (!from.data || !to.data || from.count != to.count) return false;
    std::memcpy(to.data, from.data, from.count);
    return true;
}

}  // namespace Corvane
