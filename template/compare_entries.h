// Engine entries on stored templates: split an enrolment record into Ticket and Receipt, compare a stored
// Ticket and Receipt with a match template, and compare two plain records of one enrolment. None throws.
#pragma once

#include "template/entry_types.h"

namespace Corvane {

// Splits a plain 624-byte enrolment record into the record's enciphered Ticket and Receipt (buffers
// allocated by the caller, their lengths a valid split). Returns 0; -3 for a null template, record,
// descriptor or data pointer; -8 for a template length other than 624, a turn mode outside 1 to 3 or
// lengths that are no valid split; -204 when the record does not unpack to a one-row payload; -223 for
// bad header dates; -220 or -221 when enciphering fails; -1 when memory runs out.
int SplitEnrolTemplate(const TemplateBuffer* enrolment, SplitRecord* split);

// Rebuilds the enrolment payload from a stored Ticket and Receipt, unpacks the enciphered 7536-byte match
// template and compares them. `result` is preset to matched 0, score 2.0, distance 2.0, masked 1000.0.
// Returns 0 (outcome in `result`); -8 for a null argument or data pointer, record size below 20, turn
// mode outside 1 to 3, split index outside 1 to 5 or part lengths not those of the index; -205 for a
// match template shorter than 7536 bytes, not unpackable, with bad dates or not a 13-row payload;
// -222 to -225 from the merge; -303 when the match template is not fresh; -300 with no match result;
// -301 when the two templates are identical; -1 when memory runs out.
int CompareSplitTemplates(const SplitRecord* split, const TemplateBuffer* match, CompareResult* result);

// Compares a plain 624-byte enrolment record with a plain 7536-byte match record of the same enrolment.
// `result` is preset to matched 0, score 100.0, distance 100.0, masked 1000.0. Returns -3 for a null
// argument or data pointer, -204 / -205 for a record that is too short, else 0 with the outcome in
// `result`: score 1.0 when the enrolment record is unreadable, 2.0 when the match record is unreadable
// or not fresh, the presets when there is no match result, else the match decision.
int VerifyTemplatePair(const TemplateBuffer* enrolment, const TemplateBuffer* match, CompareResult* result);

// Allocates a SplitRecord with zeroed Ticket and Receipt buffers for a split index of 1 to 5; null for
// another index or turn mode, or when memory runs out. Release it with FreeSplitRecord.
SplitRecord* NewSplitRecord(int turnMode, int splitIndex);

// Releases a record made by NewSplitRecord: for the Ticket and then the Receipt the length is set to 0,
// the data and the descriptor are freed; then the record. Null is ignored.
void FreeSplitRecord(SplitRecord* split);

}  // namespace Corvane
