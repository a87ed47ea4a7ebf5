// The boundary finders the segmenters run once per preset: pupil candidates from the family's pupil
// search, candidate shapes, the pupil core on each shape and the limbus search around the first pupil
// found, until a shape yields an iris. Three families (whole image, region of interest, centred crop),
// each with a plain class and a class that carries the result mode.
#pragma once

#include <cstdint>
#include <vector>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_presets.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// What every finder shares: the radius ranges, the reduced-size flag and the search loop.
class CBoundaryFinder : public CFinder {
public:
    // Runs the search on a fresh result (seeds and mode copied from result) and assigns it to result when
    // no exception left it; exceptions of the steps pass through unchanged and leave result as it was.
    void Find(CSegmentationResult& result, CImageView image) override;

    std::int32_t maxIrisRadius = 210;
    std::int32_t minIrisRadius = 70;
    bool useCore = true;
    bool reducedSize = false;
    std::int32_t minPupilRadius = 10;
    std::int32_t maxPupilRadius = 144;

protected:
    // The family's pupil search: candidate point lists, best first.
    virtual void ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image) = 0;
    // Whether a found pupil ends the search without the iris (the pupil-only modes).
    virtual bool StopsAtPupil() const { return false; }
};

// Whole image, SearchPupilScaledB.
class CImageFinder : public CBoundaryFinder {
public:
    // Copies the descriptor (with kind 0).
    explicit CImageFinder(const CPupilSearchSettings& descriptor);
    CPupilSearchSettings search;

protected:
    void ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image) override;
};

// Region of interest, SearchPupilInRoi.
class CRoiFinder : public CBoundaryFinder {
public:
    // Copies the descriptor, its kind included.
    explicit CRoiFinder(const CRoiDescriptor& descriptor);
    CRoiDescriptor search;

protected:
    void ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image) override;
};

// Centred square crop, SegmentWithMinimumSize.
class CCentreCropFinder : public CBoundaryFinder {
public:
    // Copies the descriptor.
    explicit CCentreCropFinder(const CCameraDescriptor& descriptor);
    CCameraDescriptor search;

protected:
    void ListPupilCandidates(std::vector<CPointArray>& candidates, const CImageView& image) override;
};

// What the three mode classes share: the mode goes into the search record's kind; in modes 3 and 13 the
// first found pupil ends the search and the limbus search is not run.
template <class Finder, class Descriptor>
class TModeFinder : public Finder {
public:
    // Copies the descriptor, with the search mode as its kind.
    TModeFinder(const Descriptor& descriptor, std::int32_t resultMode) : Finder(descriptor), mode(resultMode)
    {
        this->search.kind = resultMode;
    }
    std::int32_t mode;

protected:
    bool StopsAtPupil() const override { return IsPupilOnlySearch(mode); }
};

class CImageModeFinder : public TModeFinder<CImageFinder, CPupilSearchSettings> {
public:
    using TModeFinder::TModeFinder;
};

class CRoiModeFinder : public TModeFinder<CRoiFinder, CRoiDescriptor> {
public:
    using TModeFinder::TModeFinder;
};

class CCentreCropModeFinder : public TModeFinder<CCentreCropFinder, CCameraDescriptor> {
public:
    using TModeFinder::TModeFinder;
};

}  // namespace Corvane
