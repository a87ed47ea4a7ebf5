// Records of the glint-based pupil and iris locator: one boundary with its circle, a ranked pupil
// candidate, and a pupil-iris pair.
#pragma once

#include "segmentation/boundary_values.h"

namespace Corvane {

// One boundary: the circle that stands for it and its points. Copies deep-copy the points.
class CBoundaryRecord {
public:
    CBoundaryRecord() = default;
    CBoundaryRecord(const CCircleRecord& c, const CPointArray& p) : circle(c), points(p) {}
    CBoundaryRecord(const CBoundaryRecord&) = default;
    CBoundaryRecord& operator=(const CBoundaryRecord&) = default;
    CBoundaryRecord(CBoundaryRecord&&) = default;
    CBoundaryRecord& operator=(CBoundaryRecord&&) = default;
    virtual ~CBoundaryRecord() = default;

    CCircleRecord circle;
    CPointArray points;
};

// A pupil found from one glint (its circle and 512 boundary points), and that glint's circle.
struct CEvaluatedCandidate {
    CBoundaryRecord pupil;
    CCircleRecord glint;
};

// The pupil boundary and the iris boundary of one candidate.
class CPupilIrisPair {
public:
    CPupilIrisPair() = default;
    CPupilIrisPair(const CBoundaryRecord& p, const CBoundaryRecord& i) : pupil(p), iris(i) {}
    CPupilIrisPair(const CPupilIrisPair&) = default;
    CPupilIrisPair& operator=(const CPupilIrisPair&) = default;
    CPupilIrisPair(CPupilIrisPair&&) = default;
    CPupilIrisPair& operator=(CPupilIrisPair&&) = default;
    virtual ~CPupilIrisPair() = default;

    CBoundaryRecord pupil;
    CBoundaryRecord iris;
};

}  // namespace Corvane
