/*
 * Splits an enrolment record into ticket and receipt parts, compares a split enrolment with a
 * match record, verifies an enrolment against a match record directly, and allocates and frees
 * SplitRecord objects. Each public entry first checks its pointers and sizes and, for comparison
 * and verification, fills `result` with defaults. It then runs a checked helper inside try/catch,
 * so any exception becomes kTemplateFailed. The helpers unpack records into work buffers, check
 * header dates, payload headers and freshness, and score the two payloads with MatchTemplates.
 * Judge then turns those scores into a verdict.
 */
#include "template/compare_entries.h"

#include <cstring>
#include <new>

#include "template/clock_and_random.h"
#include "template/template_matcher.h"
#include "template/template_payload.h"
#include "template/template_record.h"
#include "template/ticket_receipt.h"
#include "template/work_buffer.h"

namespace Corvane {

namespace {

bool PartLengths(const SplitRecord& split, std::size_t& ticket, std::size_t& receipt)
{
    // Negative lengths are rejected before the cast, where -1 would become a huge size;
    // IsValidSplit then judges the pair.
    if (split.ticket->length < 0 || split.receipt->length < 0) return false;
    ticket = static_cast<std::size_t>(split.ticket->length);
    receipt = static_cast<std::size_t>(split.receipt->length);
    return IsValidSplit(ticket, receipt);
}

int CheckSplitRequest(const TemplateBuffer* enrolment, const SplitRecord* split)
{
    if (!enrolment || !enrolment->data || !split || !split->ticket || !split->receipt || !split->ticket->data ||
        !split->receipt->data)
        return kTemplateMissingArgument;
    std::size_t ticket = 0, receipt = 0;
    // The enrolment must be exactly kEnrolRecordBytes long, and the turn mode must have a non-zero
    // group size.
    if (enrolment->length != static_cast<std::int32_t>(kEnrolRecordBytes) || TurnGroupSize(split->turnMode) == 0 ||
        !PartLengths(*split, ticket, receipt))
        return kTemplateBadSize;
    return kTemplateOk;
}

int CheckCompareRequest(const SplitRecord* split, const TemplateBuffer* match, const CompareResult* result)
{
    // Unlike CheckSplitRequest, missing pointers here give kTemplateBadSize, not
    // kTemplateMissingArgument.
    if (!split || !split->ticket || !split->receipt || !split->ticket->data || !split->receipt->data || !result ||
        !match || !match->data)
        return kTemplateBadSize;
    if (split->size < 20 || TurnGroupSize(split->turnMode) == 0 || split->splitIndex < 1 || split->splitIndex > 5)
        return kTemplateBadSize;
    // Both part lengths must equal exactly the sizes for splitIndex. The match record only needs
    // to be at least kMatchRecordBytes long.
    if (split->ticket->length != TicketSizeForSplit(split->splitIndex) ||
        split->receipt->length != ReceiptSizeForSplit(split->splitIndex))
        return kTemplateBadSize;
    if (match->length < static_cast<std::int32_t>(kMatchRecordBytes)) return kTemplateBadMatch;
    return kTemplateOk;
}

bool HasHeader(const std::uint8_t* payload, const std::uint8_t* header)
{
    return std::memcmp(payload, header, kTemplateHeaderBytes) == 0;
}

// Fills `result` from a match result and applies the decision; returns the verdict.
MatchVerdict Judge(const MatchScores& scores, CompareResult& result)
{
    // Starts from a match that scores the normalised distance. Every verdict other than Matched,
    // Identical included, clears `matched` and takes the decision's score.
    result.matched = 1;
    result.distance = scores.distance;
    result.maskedPercentage = scores.maskedPercentage;
    result.score = scores.normalisedDistance;
    const MatchDecision decision = DecideMatch(scores.distance, scores.maskedPercentage, scores.normalisedDistance);
    if (decision.verdict != MatchVerdict::Matched) {
        result.matched = 0;
        result.score = decision.score;
    }
    return decision.verdict;
}

int SplitChecked(const TemplateBuffer& enrolment, SplitRecord& split)
{
    // Non-negative and valid here, because CheckSplitRequest ran PartLengths first.
    const std::size_t T = static_cast<std::size_t>(split.ticket->length);
    const std::size_t R = static_cast<std::size_t>(split.receipt->length);
    SplitWorkParts parts(T, R);
    CWorkBuffer payload(kEnrolPayloadBytes);
    std::uint8_t header[kRecordHeaderBytes];

    if (UnpackRecord(enrolment.data, kEnrolRecordBytes, header, payload.data(), kEnrolPayloadBytes, false) != 0 ||
        !HasHeader(payload.data(), kEnrolPayloadHeader))
        return kTemplateBadEnrolment;
    if (!CheckHeaderDates(header)) return kTemplateBadDates;

    // Seeding from the clock makes the filler bytes repeat exactly when a test installs a fixed
    // time source. An installed random source ignores the seed.
    SeedRandom(static_cast<std::uint32_t>(CurrentTime()));
    for (std::size_t i = 28; i < kRecordHeaderBytes; ++i) header[i] = DrawNonZeroByte(0);
    // Header bytes 28 and 29 double as the mix values for splitting the payload and for the two
    // checks.
    const std::uint8_t x0 = header[28], x1 = header[29];

    SplitEnrolmentPayload(parts, payload.data(), split.turnMode, x0, x1);
    const std::uint16_t ticketCheck = ComputeTicketCheck(parts, x0);
    const std::uint16_t receiptCheck = ComputeReceiptCheck(parts, x1);
    // Each check is written high byte first over the random filler. For example, 0x1234 becomes
    // 0x12 at byte 30 and 0x34 at byte 31.
    header[30] = static_cast<std::uint8_t>(ticketCheck >> 8);
    header[31] = static_cast<std::uint8_t>(ticketCheck & 0xFF);
    header[32] = static_cast<std::uint8_t>(receiptCheck >> 8);
    header[33] = static_cast<std::uint8_t>(receiptCheck & 0xFF);
    SplitHeaderBytes(parts, header);
    // The enciphering result becomes the call's status unchanged.
    return EncipherParts(parts, split.ticket->data, split.receipt->data);
}

int CompareChecked(const SplitRecord& split, const TemplateBuffer& match, CompareResult& result)
{
    // The two payloads are cleared when they go out of scope, on every path.
    CWorkBuffer enrolPayload(kEnrolPayloadBytes);
    CWorkBuffer matchPayload(kMatchPayloadBytes);
    std::uint8_t enrolHeader[kRecordHeaderBytes];
    std::uint8_t matchHeader[kRecordHeaderBytes];

    const int merged = MergeEnrolTemplate(split, enrolHeader, enrolPayload.data());
    // A merge failure code is passed to the caller unchanged.
    if (merged != 0) return merged;

    if (UnpackRecord(match.data, kMatchRecordBytes, matchHeader, matchPayload.data(), kMatchPayloadBytes, true) != 0 ||
        !CheckHeaderDates(matchHeader) || !HasHeader(matchPayload.data(), kMatchPayloadHeader))
        return kTemplateBadMatch;
    // Staleness gets its own code, kTemplateStale, while unpacking, date and header failures all
    // give kTemplateBadMatch.
    if (CheckRecordFreshness(matchHeader) != 0) return kTemplateStale;

    MatchScores scores;
    if (MatchTemplates(&scores, enrolPayload.data(), kEnrolPayloadBytes, matchPayload.data(), kMatchPayloadBytes) != 0)
        return kTemplateNoMatchResult;
    // Only the Identical verdict changes the return code. Matched and rejected pairs both return
    // kTemplateOk, and `result.matched` tells them apart.
    return Judge(scores, result) == MatchVerdict::Identical ? kTemplateIdentical : kTemplateOk;
}

int VerifyChecked(const TemplateBuffer& enrolment, const TemplateBuffer& match, CompareResult& result)
{
    CWorkBuffer enrolPayload(kEnrolPayloadBytes);
    CWorkBuffer matchPayload(kMatchPayloadBytes);
    std::uint8_t enrolHeader[kRecordHeaderBytes];
    std::uint8_t matchHeader[kRecordHeaderBytes];

    if (UnpackRecord(enrolment.data, kEnrolRecordBytes, enrolHeader, enrolPayload.data(), kEnrolPayloadBytes,
                     false) != 0 ||
        !CheckHeaderDates(enrolHeader) || !HasHeader(enrolPayload.data(), kEnrolPayloadHeader)) {
        // Verification always returns kTemplateOk and reports failure through the score: 1.0 when
        // the enrolment is unusable.
        result.score = 1.0;
        return kTemplateOk;
    }
    if (UnpackRecord(match.data, kMatchRecordBytes, matchHeader, matchPayload.data(), kMatchPayloadBytes, false) !=
            0 ||
        !CheckHeaderDates(matchHeader) || !HasHeader(matchPayload.data(), kMatchPayloadHeader) ||
        CheckRecordFreshness(matchHeader) != 0) {
        // 2.0 when the match record is unusable or not fresh.
        result.score = 2.0;
        return kTemplateOk;
    }
    MatchScores scores;
    if (MatchTemplates(&scores, enrolPayload.data(), kEnrolPayloadBytes, matchPayload.data(), kMatchPayloadBytes) != 0)
        return kTemplateOk;
    Judge(scores, result);
    return kTemplateOk;
}

}  // namespace

int SplitEnrolTemplate(const TemplateBuffer* enrolment, SplitRecord* split)
{
    const int check = CheckSplitRequest(enrolment, split);
    if (check != kTemplateOk) return check;
    try {
        return SplitChecked(*enrolment, *split);
    } catch (...) {
        return kTemplateFailed;
    }
}

int CompareSplitTemplates(const SplitRecord* split, const TemplateBuffer* match, CompareResult* result)
{
    const int check = CheckCompareRequest(split, match, result);
    // The defaults are written before the check result is returned, so a non-null `result` is
    // defined on every path.
    if (result) *result = CompareResult{0, 2.0, 2.0, 1000.0};
    if (check != kTemplateOk) return check;
    try {
        return CompareChecked(*split, *match, *result);
    } catch (...) {
        return kTemplateFailed;
    }
}

int VerifyTemplatePair(const TemplateBuffer* enrolment, const TemplateBuffer* match, CompareResult* result)
{
    if (!enrolment || !match || !result || !enrolment->data || !match->data) return kTemplateMissingArgument;
    *result = CompareResult{0, 100.0, 100.0, 1000.0};
    // Records longer than expected are accepted; only the leading record bytes are read.
    if (enrolment->length < static_cast<std::int32_t>(kEnrolRecordBytes)) return kTemplateBadEnrolment;
    if (match->length < static_cast<std::int32_t>(kMatchRecordBytes)) return kTemplateBadMatch;
    try {
        return VerifyChecked(*enrolment, *match, *result);
    } catch (...) {
        return kTemplateFailed;
    }
}

SplitRecord* NewSplitRecord(int turnMode, int splitIndex)
{
    // Invalid modes and indexes give null, just as allocation failures do.
    if (TurnGroupSize(turnMode) == 0 || splitIndex < 1 || splitIndex > 5) return nullptr;
    SplitRecord* split = new (std::nothrow) SplitRecord;
    if (!split) return nullptr;
    split->turnMode = turnMode;
    split->splitIndex = splitIndex;
    split->ticket = new (std::nothrow) TemplateBuffer;
    split->receipt = new (std::nothrow) TemplateBuffer;
    const int lengths[2] = {TicketSizeForSplit(splitIndex), ReceiptSizeForSplit(splitIndex)};
    TemplateBuffer* parts[2] = {split->ticket, split->receipt};
    for (int i = 0; i < 2; ++i) {
        if (!parts[i]) continue;
        // The buffers are zero-filled, and a length is set only when its buffer exists. This lets
        // FreeSplitRecord release a partly built record.
        parts[i]->data = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(lengths[i])]();
        if (parts[i]->data) parts[i]->length = lengths[i];
    }
    if (!split->ticket || !split->receipt || !split->ticket->data || !split->receipt->data) {
        FreeSplitRecord(split);
        return nullptr;
    }
    return split;
}

void FreeSplitRecord(SplitRecord* split)
{
    // A null record and null parts are tolerated, so this also cleans up after a failed
    // NewSplitRecord.
    if (!split) return;
    for (TemplateBuffer* part : {split->ticket, split->receipt}) {
        if (!part) continue;
        part->length = 0;
        delete[] part->data;
        part->data = nullptr;
        delete part;
    }
    delete split;
}

}  // namespace Corvane
