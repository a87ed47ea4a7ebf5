// The worker threads' filters on a value: eye location through the algorithm table (CIF_FindIris), the
// fake-iris tests (CIF_DetectFakeIris) and template extraction with its geometry checks (FullFind and
// CIF_GenTemplate).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/selection/convolution_3x3.h"
#include "engine/selection/image_value.h"
#include "template/algorithm_table.h"

namespace Corvane {

// Bytes of the eye check's packed buffer: the 640 x 480 image, then the eye region row by row, then the
// region at half and at quarter size.
constexpr std::size_t kPackedEyeBufferBytes = 565248;

// Eye-check mode of the worker threads' eye location.
constexpr int kWorkerEyeCheckMode = kLocateEyePacked;

// Usable-iris percentage the template filter asks for.
constexpr double kGenTemplateThreshold = 60.0;

// Results of FullFind.
constexpr int kFullFindOk = 0;
constexpr int kFullFindNoTemplate = -1;  // extraction failed or the iris radius is out of bounds
constexpr int kFullFindEyeCheck = -2;    // geometry or usable iris refused

// A filter of a chain: each may hand on to the next.
class CImageFilter {
public:
    explicit CImageFilter(CImageFilter* next = nullptr) : m_next(next) {}
    virtual ~CImageFilter();
    CImageFilter(const CImageFilter&) = delete;
    CImageFilter& operator=(const CImageFilter&) = delete;

    // Hands the value on to the next filter's Process; true at the end of the chain.
    virtual bool Process(CImageValue& value);
    // The filter's own test or work on the value; true when the value passes.
    virtual bool Filter(CImageValue& value) = 0;
    // Deletes a filter made with new.
    virtual void Release();
    virtual CImageFilter* GetNext() { return m_next; }

private:
    CImageFilter* m_next;
};

// Eye location: smooths the value's half image, builds its 160 x 120 image, packs the eye check's buffer
// and calls the table's LocateEye (slot 12) with mode 10, then records the circles in the value.
class CIF_FindIris : public CImageFilter {
public:
    // `table` may be null (every Filter then fails).
    CIF_FindIris(const AlgorithmTable* table, CImageFilter* next);
    ~CIF_FindIris() override;

    // True only when the pupil and an iris that lies inside the frame (more than 1 pixel from every edge)
    // were found; the value's found flags and circles are set either way. False without the table or
    // slot 12, when LocateEye fails, or when the value's eye region lies outside the frame.
    bool Filter(CImageValue& value) override;

    // True when the filter's buffers were allocated.
    bool HasBuffers() const;

    // The packed buffer as last filled (tests read it).
    const std::uint8_t* PackedBuffer() const { return m_packed.data; }

    bool vectorised = CpuHasSsse3();

private:
    bool Pack(const CImageValue& value);

    const AlgorithmTable* m_table;
    CGaussian_3x3_320x240 m_gaussian;
    CByteBlock m_packed;
};

// The fake-iris tests: edge ratio, edge densities of the iris box and the ring, pupil darkness, with the
// current row's limits. With the row's liveness flag clear it passes at once.
class CIF_DetectFakeIris : public CImageFilter {
public:
    explicit CIF_DetectFakeIris(CImageFilter* next = nullptr);
    ~CIF_DetectFakeIris() override;

    // Sets the value's fake-tested flag and its measurements; true (fake 0) when the value passes every
    // test, false (fake 1) at the first that fails. For a single-eye mode the value's 320 x 240 grey image
    // is first rebuilt from every second pixel of its 640 x 480 image, and its edge image is replaced by
    // this filter's Laplacian of it.
    bool Filter(CImageValue& value) override;

private:
    CLoG_3x3_320x240 m_log;
};

// Template extraction with a usable-iris threshold of its own.
class CIF_GenTemplate : public CImageFilter {
public:
    CIF_GenTemplate(const AlgorithmTable* table, CImageFilter* next = nullptr, double threshold = kGenTemplateThreshold);
    ~CIF_GenTemplate() override;

    // FullFind with the filter's threshold; true when it gives 0.
    bool Filter(CImageValue& value) override;

private:
    const AlgorithmTable* m_table;
    double m_threshold;
};

// Extracts the value's templates through the table (slot 10 into both template buffers in enrolment,
// slot 9 into the match template buffer in match capture) on its 640 x 480 image, within the iris box
// widened by 30 pixels when the value's iris was found; records the circles and the usable-iris
// percentage, and checks them against the current row's limits of the value's kind, in this order: iris
// radius strictly between its bounds (else -1); iris centre at most a pupil radius right of and below the
// pupil centre (else -2); in enrolment a usable-iris percentage of at least `qualityThreshold` (else -2);
// pupil radius within its limits (else -2). A missing table or slot, or a failed extraction, gives -1.
int FullFind(const AlgorithmTable* table, double qualityThreshold, CImageValue& value);

}  // namespace Corvane
