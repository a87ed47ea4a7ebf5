/*
 * Wires the single-eye selector. Prepare fills the value pool and links both worker threads to the
 * selector's shared results, counters and table, and it must run before the threads start. OnImage
 * routes scored values by focus to one thread as pooled copies and always collects. FreeAll stops
 * the threads before freeing and frees nothing while one still runs.
 */
#include "engine/selection/eye_image_selector.h"

#include "engine/selection/selection_table.h"
#include "platform/os/trace.h"

namespace Corvane {

int TemplateSizeOf(const AlgorithmTable* table, TemplateSizeSlot AlgorithmTable::*slot)
{
    // Without a table or slot, the slot is not called.
    if (!table || !(table->*slot)) return kMissingSlot;
    return (table->*slot)();
}

CEyeImageSelector::CEyeImageSelector(const AlgorithmTable* table)
    : findIris(table, &detectFakeIris), genTemplate(table), m_table(table)
{
}

CEyeImageSelector::~CEyeImageSelector()
{
    // m_freed is set even when FreeAll abandons a thread, so the destructor never retries.
    if (!m_freed) FreeAll();
}

bool CEyeImageSelector::Init()
{
    Prepare();
    return StartThreads();
}

void CEyeImageSelector::Prepare()
{
    FillPool(TemplateSizeOf(m_table, &AlgorithmTable::getEnrolTemplateSize),
             TemplateSizeOf(m_table, &AlgorithmTable::getProbeTemplateSize));
    frameCounter.store(0);
    // Both threads share these links: the results, this selector, the threshold, the frame
    // counter, the generation and the table.
    const WorkerLinks links{&results, this, &qualityThreshold, &frameCounter, &generation, m_table};
    goodImage.Link(links);
    // Only "GoodImage" gets the iris filter.
    goodImage.filter = &findIris;
    checkDistance.Link(links);
}

bool CEyeImageSelector::StartThreads()
{
    const bool good = goodImage.Start("GoodImage");
    // Started even when the first thread failed.
    const bool distance = checkDistance.Start("CheckDistance");
    if (!good) Platform::Trace("selection: thread \"GoodImage\" could not start\n");
    if (!distance) Platform::Trace("selection: thread \"CheckDistance\" could not start\n");
    return good && distance;
}

void CEyeImageSelector::FreeAll()
{
    m_freed = true;
    const bool good = goodImage.Stop();
    const bool distance = checkDistance.Stop();
    if (!good || !distance) {
        // A thread still running may hold pooled values and reach this selector: keep everything.
        m_abandoned = true;
        return;
    }
    CImageValueSelector::FreeAll();
}

void CEyeImageSelector::Clear()
{
    // Threads are flushed before the base Clear gives finished values back to the pool.
    goodImage.Flush();
    checkDistance.Flush();
    CImageValueSelector::Clear();
}

bool CEyeImageSelector::OnImage(CImageValue& value)
{
    if (value.scored) {
        const SelectionParams& row = CurrentSelectionParams();
        const bool enrolment = value.enrolment != 0;
        // The threshold depends on the kind of value: enrolment or not.
        if (value.focusScore >= LimitsFor(row, enrolment).focusThreshold) {
            if (CImageValue* copy = TakeAndCopy(value)) {
                // Stored before Post so the thread sees the copy's kind with it.
                goodImage.enrolmentFlag.store(copy->enrolment);
                goodImage.Post(copy);
            }
        } else if (row.secondaryFocusThreshold > 0.0 && value.focusScore >= row.secondaryFocusThreshold) {
            if (CImageValue* copy = TakeAndCopy(value)) {
                checkDistance.enrolmentFlag.store(copy->enrolment);
                checkDistance.Post(copy);
            }
        }
    }
    // Runs for every value, scored or not, posted or not.
    return Collect(value);
}

}  // namespace Corvane
