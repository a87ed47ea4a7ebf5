// The entries below the algorithm table: prepare a template buffer, extract a template from an eye image,
// locate the eye circles. They are the only places where errors of the image, segmentation and template
// code are caught and turned into result codes; none of them throws.
#pragma once

#include "template/entry_types.h"

namespace Corvane {

// The fixed frame that ClipRoi holds regions to, whatever the image size.
constexpr int kRoiFrameWidth = 640;
constexpr int kRoiFrameHeight = 480;

// Clears every word of the request (pointers null, length 0).
void ResetExtractionRequest(ExtractionRequest& request);

// The reset state of an eye record: both flags 0, the six circle values -1, the percentage -1.0.
void ResetEyeInfo(EyeInfo& eye);

// Takes a region into the request: region words = (x, y, x + width, y + height) and eye-check mode 0.
// Keeps them only when x >= 0, y >= 0, x + width < 640 and y + height < 480; otherwise clears the mode and
// the region words (the whole image) and returns false.
bool ClipRoi(ExtractionRequest& request, const RoiRect& roi);

// Writes the header of an empty 13-row payload (0x92 01 00 00) into the buffer. Returns 0; -3 for a null
// buffer or data pointer, or a buffer shorter than the header; -5 when the 13-row type is not allowed;
// -1 for any error while writing.
int PrepareTemplateBuffer(TemplateBuffer* buffer);

// Segments the request's image, unwraps the iris and writes a payload of the type prepared in `buffer`
// (PrepareTemplateBuffer) into it; fills `eye` when the iris was found. Returns 0; -3 for a null buffer,
// data, request, pixel pointer or eye record; -8 for an image of exactly 512 x 72 pixels, a request whose
// readable length is below its size, or an invalid argument raised by the segmentation (unknown capture
// device, region outside the image); -4 when no eye was found; -1 for any other error.
int ExtractTemplate(TemplateBuffer* buffer, EyeInfo* eye, const ExtractionRequest* request);

// The eye check: locates pupil and iris by the request's eye-check mode and seed circles or region, and
// fills `eye` (reset first). Returns 0; -3 for a null request, pixel pointer or eye record; -4 when
// neither circle was found; -8 for an invalid argument raised by the segmentation (a region outside the
// image, a readable length below the image size); -1 for any other error.
int FindEyeCircles(EyeInfo* eye, const ExtractionRequest* request);

}  // namespace Corvane
