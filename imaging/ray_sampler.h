// Polar strips sampled along rays from a centre: column k is the ray at angle 2 pi k / N (towards +y for
// k = N / 4, y growing downwards), row r the pixel at distance r + 1 from the centre.
#pragma once

#include "imaging/gray_image.h"
#include "imaging/point.h"

namespace Corvane {

class CRaySampler {
public:
    // Centre (0, 0).
    CRaySampler() = default;
    // Same as SetCentre.
    explicit CRaySampler(const Point2d& centre) { SetCentre(centre); }

    // Stores the centre. Raises ImageFilter::CImageFilterError, keeping the old centre, when a coordinate
    // is negative or not finite.
    void SetCentre(const Point2d& centre);
    Point2d Centre() const { return {m_x, m_y}; }

    // Fills the rayCount-column, rowCount-row strip (rows of rayCount bytes, no gaps) from the width x height
    // image (row stride width): strip(k, r) is the pixel reached after r + 1 unit steps along ray k, each
    // coordinate truncated towards zero, then clamped into the image, so rays that leave it repeat its
    // border. Raises ImageFilter::CImageFilterError before reading a pixel when a pointer is null or a size
    // is below 1.
    void Sample(unsigned char* strip, int rayCount, int rowCount, const unsigned char* image, int width,
                int height) const;

    // Sample on grey image records: the strip's width is the ray count, its height the row count.
    // Raises ImageFilter::CImageFilterError as Sample does, also for a null record.
    void SampleImage(GRAY_IMAGE* strip, const GRAY_IMAGE* image) const;

private:
    double m_x = 0.0;
    double m_y = 0.0;
};

}  // namespace Corvane
