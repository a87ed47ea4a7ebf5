// The selector of the single-eye pipeline: decides by focus whether a frame's value goes to "GoodImage",
// to "CheckDistance" or nowhere, hands it over as a pooled copy and collects what the threads send back.
#pragma once

#include "engine/selection/image_filters.h"
#include "engine/selection/image_value_pool.h"
#include "engine/selection/processing_threads.h"
#include "template/algorithm_table.h"

namespace Corvane {

class CEyeImageSelector : public CImageValueSelector {
public:
    // `table` (may be null) gives the template sizes, eye location and extraction.
    explicit CEyeImageSelector(const AlgorithmTable* table);
    // Runs FreeAll when it has not run.
    ~CEyeImageSelector() override;

    // Prepare, then StartThreads.
    bool Init();
    // Fills the pool (template buffers sized by the table's slots 1 and 2; values missing a buffer are
    // not pooled), sets the frame counter to 0 and links both threads to the selector.
    void Prepare();
    // Starts "GoodImage" and "CheckDistance". False, with a trace line, when either could not start.
    bool StartThreads();

    // Stops both threads, then deletes the finished and the pooled values. When a thread did not end, it
    // is left running and nothing is freed (HasAbandonedThreads()).
    void FreeAll() override;
    // Asks "GoodImage" to flush itself, empties the "CheckDistance" input at once, gives the finished
    // values back to the pool, sets the frame counter to 0 and starts a new run.
    void Clear() override;
    // A scored value reaching the focus threshold of its kind goes to "GoodImage"; else one reaching the
    // mode's secondary threshold (when there is one) goes to "CheckDistance". Then Collect into `value`.
    bool OnImage(CImageValue& value) override;

    // True once FreeAll left a thread running.
    bool HasAbandonedThreads() const { return m_abandoned; }
    // True when the filters' buffers were allocated.
    bool HasBuffers() const { return findIris.HasBuffers(); }

    CImageThread_FindGoodImage goodImage;
    CImageThread_CheckDistance checkDistance;
    CIF_FindIris findIris;
    CIF_GenTemplate genTemplate;
    CIF_DetectFakeIris detectFakeIris;

private:
    const AlgorithmTable* m_table;
    bool m_freed = false;
    bool m_abandoned = false;
};

// A slot-1 or slot-2 size through `table`; kMissingSlot (-9999) when the table or the slot is empty.
int TemplateSizeOf(const AlgorithmTable* table, TemplateSizeSlot AlgorithmTable::*slot);

}  // namespace Corvane
