// The algorithm table: the capture engine's one road into template making, template checking and eye
// location, as 13 constant function slots, and the bodies of the used slots. No function here throws.
#pragma once

#include <cstddef>

#include "template/entry_types.h"

namespace Corvane {

// Result of QueryProbeTemplateSize (and of a size the engine cannot learn) when a slot is missing.
constexpr int kMissingSlot = -9999;

// Eye-check modes accepted by LocateEye; the segmentation's search mode is the mode + 2.
constexpr int kLocateEyeModes[6] = {kLocateEyeFull,   kLocateEyePupilOnly,       kLocateEyeAroundPupil,
                                    kLocateEyePacked, kLocateEyePackedPupilOnly, kLocateEyePackedSeeded};

using TemplateSizeSlot = int (*)();
using GenerateProbeTemplateSlot = int (*)(const EyeImageInput*, TemplateBuffer*, EyeInfo*);
using GenerateTemplatesSlot = int (*)(const EyeImageInput*, TemplateBuffer*, TemplateBuffer*, EyeInfo*);
using VerifyTemplatePairSlot = int (*)(const TemplateBuffer*, const TemplateBuffer*, CompareResult*);
using LocateEyeSlot = int (*)(const EyeImageInput*, EyeInfo*, int);
using EmptySlot = void (*)();

// Thirteen slots, each a function or empty (null), in slot order. Slots 0, 3 and 4 are reserved, 5 to 8
// are empty.
struct AlgorithmTable {
    EmptySlot slot0;
    TemplateSizeSlot getEnrolTemplateSize;   // slot 1
    TemplateSizeSlot getProbeTemplateSize;   // slot 2
    EmptySlot slot3;
    EmptySlot slot4;
    EmptySlot slot5;
    EmptySlot slot6;
    EmptySlot slot7;
    EmptySlot slot8;
    GenerateProbeTemplateSlot generateProbeTemplate;  // slot 9
    GenerateTemplatesSlot generateTemplates;          // slot 10
    VerifyTemplatePairSlot verifyTemplatePair;        // slot 11
    LocateEyeSlot locateEye;                          // slot 12
};

// The process-wide table (constant, never null).
const AlgorithmTable* GetAlgorithmTable();

// Slot 1: the size of a plain enrolment record, 624.
int GetEnrolTemplateSize();

// Slot 2: the size of a match template, 7536.
int GetProbeTemplateSize();

// Slot 2's value through `table`; -9999 when the table or slot 2 is empty.
int QueryProbeTemplateSize(const AlgorithmTable* table);
// The same through the process-wide table.
int QueryProbeTemplateSize();

// Slot 9: extracts an enciphered 7536-byte match template from an eye image into `output` and, when
// `eye` is given, the eye geometry (reset first). Returns 0; -3 for a null image, pixel pointer, output
// or output data; -8 for an image under 100 x 100, a readable length below its size or an output under
// 7536 bytes; -1 when the work buffer cannot be prepared; -201 when extraction or packing fails.
int GenerateProbeTemplate(const EyeImageInput* image, TemplateBuffer* output, EyeInfo* eye);

// Slot 10: extracts a plain 624-byte enrolment record (the shift-0 row) and a plain 7536-byte match
// record from one eye image. Returns as slot 9, with -8 also for an enrolment output under 624 bytes.
// The match record is packed only when the enrolment record was.
int GenerateTemplates(const EyeImageInput* image, TemplateBuffer* enrolment, TemplateBuffer* match,
                      EyeInfo* eye);

// Slot 12: the eye check. `mode` is 0, 1, 2, 10, 11 or 12; mode 2 searches around the pupil already in
// `eye`. Fills `eye` (found = pupil radius > 0, irisFound = iris circle values all >= 1). Returns 0;
// -3 for a null image, pixel pointer or eye record; -8 for an image under 100 x 100, a readable length
// below its size, another mode, or a region that does not fit the 640 x 480 frame in mode 2 or in
// modes 10 to 12; -1 when no eye circle was found.
int LocateEye(const EyeImageInput* image, EyeInfo* eye, int mode);

}  // namespace Corvane
