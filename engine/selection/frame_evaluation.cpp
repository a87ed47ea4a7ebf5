/*
 * Runs the streaming thread's step for one frame of one eye. ConvertToGrey fills the context's
 * grey image, and QuickEvaluation reduces it, scores its focus and searches for an eye candidate.
 * EvaluateFrame numbers the next value, records the outcome in the best value and submits a
 * passing frame to the selector. The context owns three values reached through current, next and
 * best, and PickBetterValue swaps current and next so the better one stays current.
 */
#include "engine/selection/frame_evaluation.h"

#include <cstring>
#include <utility>

#include "engine/selection/image_reductions.h"
#include "engine/selection/selection_table.h"

namespace Corvane {

namespace {

// Grey rows of an 8-bit bottom-up frame, last row first.
void CopyGreyRowsReversed(const std::uint8_t* frame, std::uint8_t* grey)
{
    for (int y = 0; y < kFrameHeight; ++y)
        std::memcpy(grey + static_cast<std::size_t>(y) * kFrameWidth,
                    frame + static_cast<std::size_t>(kFrameHeight - 1 - y) * kFrameWidth, kFrameWidth);
}

void ConvertToGrey(CEyeContext& context, const FrameDescriptor& frame)
{
    // Only the 24-bit path uses the flip flag; any other format leaves context.grey untouched.
    if (frame.format == kPixelFormatBgr24) {
        GreyFromFrame24(frame.frame, context.grey.data, frame.flip != 0, context.ssse3);
    } else if (frame.format == kPixelFormatGrey8) {
        if (!frame.grey)
            CopyGreyRowsReversed(frame.frame, context.grey.data);
        else
            ExchangeIfSameSize(*frame.grey, context.grey);
    }
}

}  // namespace

const char* FrameRefusal(const FrameDescriptor& frame)
{
    // Only the formats read from frame bytes are checked; an 8-bit frame with a grey buffer, and
    // any other format, give null.
    if (frame.format == kPixelFormatBgr24) {
        if (!frame.frame) return "no frame bytes";
        if (frame.length != kFrameBytes24) return "a 24-bit frame must be 921600 bytes";
    } else if (frame.format == kPixelFormatGrey8 && !frame.grey) {
        if (!frame.frame) return "no frame bytes";
        if (frame.length != kFramePixels) return "an 8-bit frame must be 307200 bytes";
    }
    return nullptr;
}

CEyeContext::CEyeContext(const AlgorithmTable* table)
    : selector(table),
      m_first(TemplateSizeOf(table, &AlgorithmTable::getEnrolTemplateSize),
              TemplateSizeOf(table, &AlgorithmTable::getProbeTemplateSize)),
      m_second(TemplateSizeOf(table, &AlgorithmTable::getEnrolTemplateSize),
               TemplateSizeOf(table, &AlgorithmTable::getProbeTemplateSize)),
      m_record(0, 0)
{
    current = &m_first;
    next = &m_second;
    best = &m_record;
    pair = CImageValuePair{current, best};
}

CEyeContext::~CEyeContext() = default;

bool CEyeContext::HasAllBuffers() const
{
    return grey.data && half.data && pairAverages.data && pairSums.data && focus.HasBuffers() &&
           selector.HasBuffers() && m_first.HasAllBuffers() && m_second.HasAllBuffers() && m_record.HasAllBuffers();
}

bool QuickEvaluation(CEyeContext& context, bool enrolment)
{
    Downsample2x2(context.grey.data, context.pairAverages.data, context.pairSums.data, context.half.data,
                  context.ssse3);
    context.focus.vectorised = context.ssse3;
    const double score = FocusScore(context.focus, context.half.data);
    context.next->focusScore = score;

    CEyeCandidateFinder& finder = context.finder;
    // The finder's result and counters are cleared before the focus gate, so a frame stopped there
    // carries no chosen candidate from an earlier frame.
    finder.chosen = CandidateRecord{};
    finder.passedCount = 0;
    finder.foundCount = 0;
    finder.status = kStatusSelected;
    const SelectionParams& row = CurrentSelectionParams();
    if (GateThreshold(row, enrolment) > score) {
        context.status = kStatusFocusTooLow;
        return false;
    }
    if (FindPupilCandidates(finder, context.pairAverages.data, row) == 0) {
        context.status = kStatusNoHighlight;  // no candidate, so none passed the highlight test
        return false;
    }
    const bool selected = SelectEyeCandidate(finder, context.grey.data, row, enrolment) > 0;
    context.status = finder.status;
    return selected;
}

bool EvaluateFrame(CEyeContext& context, const FrameDescriptor& frame, std::int32_t matchFlag, std::int32_t modeCode)
{
    CEyeImageSelector& selector = context.selector;
    // Each evaluated frame takes the next counter value as its number; OnFrame later compares the
    // counter with it to expire a held result.
    const std::uint32_t counter = selector.frameCounter.load(std::memory_order_relaxed) + 1;
    selector.frameCounter.store(counter);
    CImageValue& next = *context.next;
    next.Reset();
    next.numbered = 1;
    next.frameNumber = counter;

    ConvertToGrey(context, frame);
    const bool enrolment = matchFlag == 0;
    const bool found = QuickEvaluation(context, enrolment);

    next.scored = 1;
    if (found) {
        const CandidateRecord& c = context.finder.chosen;
        next.candidateFound = 1;
        // The candidate was found on the 320 x 240 pair averages, so every coordinate is doubled
        // into frame pixels: left 100, top 80, right 130 and bottom 110 give x 200, y 160, width
        // 60, height 60, right 260 and bottom 220.
        next.candidateBox = ValueBox{2 * c.left, 2 * c.top, 2 * (c.right - c.left), 2 * (c.bottom - c.top),
                                     2 * c.right, 2 * c.bottom};
    }
    // This copy comes before the buffer exchanges below, so the best value records every frame's
    // evaluation, found or not.
    context.best->CopyFieldsFrom(next);
    if (!found) return selector.Collect(next);

    next.enrolment = enrolment ? 1 : 0;
    next.modeCode = modeCode;
    // These hand the images that QuickEvaluation just built to the value that OnImage submits, so
    // they must follow it.
    ExchangeIfSameSize(context.grey, next.grey);
    ExchangeIfSameSize(context.half, next.half);
    ExchangeIfSameSize(context.pairSums, next.pairSums);
    ExchangeIfSameSize(context.focus.output, next.edges);
    next.evaluated = 1;
    next.evaluationWord = 0;
    return selector.OnImage(next);
}

void PickBetterValue(CEyeContext& context)
{
    CImageValue* c = context.current;
    CImageValue* n = context.next;
    // Only pointers move, and the losing value becomes next, which the following frame resets.
    // With both values invalid, with next invalid, or with IsBetterValue(*current, *next) false,
    // nothing changes.
    if ((!c->valid && n->valid) || (c->valid && n->valid && IsBetterValue(*c, *n))) std::swap(context.current, context.next);
    context.pair.current = context.current;
}

}  // namespace Corvane
