/*
 * Sizes a new record's template blocks from the algorithm table and fills its image with grey.
 */
#include "engine/api/frame_record.h"

#include <cstring>

#include "template/algorithm_table.h"

namespace Corvane {

namespace {

constexpr std::uint8_t kFreshImageGrey = 49;

std::uint32_t TableSize(TemplateSizeSlot slot)
{
    // A size of zero or below becomes 0, which leaves that block empty.
    const int size = slot ? slot() : kMissingSlot;
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

}  // namespace

CFrameRecord::CFrameRecord()
{
    const AlgorithmTable* table = GetAlgorithmTable();
    enrolTemplate.Resize(TableSize(table->getEnrolTemplateSize));
    matchTemplate.Resize(TableSize(table->getProbeTemplateSize));
    // The fill is skipped when the image has no buffer.
    if (image.data) std::memset(image.data, kFreshImageGrey, image.count);
}

}  // namespace Corvane
