/*
 * Splits a 579-byte enrolment payload and its 40-byte record header into a Ticket and a Receipt,
 * and joins them again. Header bytes alternate between the parts' first 20 bytes. Payload bytes 0
 * and 2 go to the Ticket and bytes 1 and 3 to the Receipt. The row, read one byte per plane in
 * turn, is dealt in groups whose size the turn mode sets, each byte XORed with x0 or x1.
 * MergeEnrolTemplate expects header bytes 28 and 29 to be x0 and x1 and bytes 30 to 33 to be both
 * check words, so SplitHeaderBytes must run after those are in the header and before
 * EncipherParts.
 */
#include "template/ticket_receipt.h"

#include <algorithm>
#include <cstring>

#include "imaging/exceptions.h"
#include "template/template_cipher.h"
#include "template/template_payload.h"
#include "template/template_record.h"

namespace Corvane {

namespace {

// Fixed values of the Ticket and Receipt format (not secret; chosen once, never changed).
constexpr std::uint16_t kTicketCheckSeed = 0x567B;
constexpr std::uint16_t kReceiptCheckSeed = 0x9696;

// Index 0 gives a zero-byte Ticket, which IsValidSplit refuses; the others leave 624 minus the
// size for the Receipt, e.g. 304 and 320.
constexpr int kTicketSizes[6] = {0, 64, 128, 192, 256, 304};
constexpr std::size_t kPartHeaderBytes = 20;
constexpr std::size_t kPartDataStart = 22;
constexpr std::size_t kCheckedStart = 20;  // check words cover the part from here to its byte length - 3
constexpr std::size_t kPlanes = 5;

// Payload offset of the k-th row byte in deal order: one byte of each plane in turn.
inline std::size_t SourceOffset(std::size_t k)
{
    // With five planes, k = 0 to 4 take byte 0 of each plane and k = 5 takes byte 1 of plane 0.
    return kTemplateHeaderBytes + (k % kPlanes) * kIrisCodePlaneBytes + k / kPlanes;
}

// Calls deal(toTicket, payloadOffset, partIndex) for every row byte, in the order they are dealt:
// up to g bytes to the Ticket while it lacks some, then g to the Receipt, until the row is spent.
template <typename Deal>
void ForEachDealtByte(std::size_t ticketDataBytes, int g, Deal deal)
{
    std::size_t source = 0, toTicket = 0, toReceipt = 0;
    const std::size_t group = static_cast<std::size_t>(g);
    while (source < kIrisCodeRowBytes) {
        // Once the Ticket is full t is 0, and each turn gives only the Receipt its g bytes; with g
        // = 2 and one Ticket byte missing, that turn gives the Ticket just 1.
        const std::size_t t = std::min({group, ticketDataBytes - toTicket, kIrisCodeRowBytes - source});
        for (std::size_t i = 0; i < t; ++i) deal(true, SourceOffset(source++), toTicket++);
        const std::size_t r = std::min(group, kIrisCodeRowBytes - source);
        for (std::size_t i = 0; i < r; ++i) deal(false, SourceOffset(source++), toReceipt++);
    }
}

int RequireGroup(int turnMode)
{
    const int g = TurnGroupSize(turnMode);
    // An unknown turn mode is refused before any dealing, because with a group of 0
    // ForEachDealtByte would never advance.
    if (g == 0) throw Template::CTemplateError();
    return g;
}

std::uint16_t CheckWord(const std::uint8_t* part, std::size_t length, std::uint8_t x, std::uint16_t seed)
{
    std::uint16_t v = static_cast<std::uint16_t>(x ^ seed);
    // Words run from byte 20 to length - 3: a 304-byte Ticket gives (304 - 22) / 2 = 141 words
    // over bytes 20 to 301. The part's first 20 bytes, where the header halves and the stored
    // check words go, are not covered.
    const std::size_t words = (length - kCheckedStart - 2) / 2;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint8_t* p = part + kCheckedStart + 2 * w;
        v = static_cast<std::uint16_t>(v ^ (p[0] | (p[1] << 8)));
    }
    return v;
}

}  // namespace

int TicketSizeForSplit(int splitIndex)
{
    if (splitIndex < 0 || splitIndex > 5) return kTemplateBadSize;
    return kTicketSizes[splitIndex];
}

int ReceiptSizeForSplit(int splitIndex)
{
    if (splitIndex < 0 || splitIndex > 5) return kTemplateBadSize;
    return static_cast<int>(kEnrolRecordBytes) - kTicketSizes[splitIndex];
}

bool IsValidSplit(std::size_t ticketLength, std::size_t receiptLength)
{
    for (int index = 1; index <= 5; ++index)
        if (ticketLength == static_cast<std::size_t>(kTicketSizes[index]))
            return ticketLength + receiptLength == kEnrolRecordBytes;
    return false;
}

int TurnGroupSize(int turnMode)
{
    switch (turnMode) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
    }
}

SplitWorkParts::SplitWorkParts(std::size_t ticketLength_, std::size_t receiptLength_)
    : ticketLength(ticketLength_), receiptLength(receiptLength_),
      ticket(ticketLength_ + 16), receipt(receiptLength_ + 16)
{
    // The buffers exist before this test; being members, they are wiped when the throw unwinds
    // them.
    if (!IsValidSplit(ticketLength, receiptLength)) throw Template::CTemplateError();
}

void SplitEnrolmentPayload(SplitWorkParts& parts, const std::uint8_t* payload, int turnMode, std::uint8_t x0,
                           std::uint8_t x1)
{
    const int g = RequireGroup(turnMode);
    const std::size_t T = parts.ticketLength, R = parts.receiptLength;
    std::uint8_t x = 0;
    // The XOR of the plain payload is stored unmasked at T - 3, so that JoinEnrolmentPayload can
    // test the rebuilt bytes against it.
    for (std::size_t i = 0; i < kEnrolPayloadBytes; ++i) x ^= payload[i];

    std::uint8_t* ticket = parts.ticket.data();
    std::uint8_t* receipt = parts.receipt.data();
    ticket[20] = payload[0] ^ x0;
    ticket[21] = payload[2] ^ x0;
    receipt[20] = payload[1] ^ x1;
    receipt[21] = payload[3] ^ x1;
    // T - 25 is the Ticket's room from offset 22 up to its XOR byte at T - 3; for 304 that is 279
    // row bytes, and the rest of the row goes to the Receipt.
    ForEachDealtByte(T - 25, g, [&](bool toTicket, std::size_t offset, std::size_t index) {
        if (toTicket)
            ticket[kPartDataStart + index] = payload[offset] ^ x0;
        else
            receipt[kPartDataStart + index] = payload[offset] ^ x1;
    });
    ticket[T - 3] = x;
    ticket[T - 2] = 2;
    ticket[T - 1] = 2;
    receipt[R - 2] = 2;
    receipt[R - 1] = 2;
}

std::uint16_t ComputeTicketCheck(const SplitWorkParts& parts, std::uint8_t x0)
{
    return CheckWord(parts.ticket.data(), parts.ticketLength, x0, kTicketCheckSeed);
}

std::uint16_t ComputeReceiptCheck(const SplitWorkParts& parts, std::uint8_t x1)
{
    return CheckWord(parts.receipt.data(), parts.receiptLength, x1, kReceiptCheckSeed);
}

void SplitHeaderBytes(SplitWorkParts& parts, const std::uint8_t* header)
{
    for (std::size_t i = 0; i < kPartHeaderBytes; ++i) {
        // Even header bytes go to the Ticket and odd ones to the Receipt, so each 16-bit header
        // field needs both parts.
        parts.ticket[i] = header[2 * i];
        parts.receipt[i] = header[2 * i + 1];
    }
}

int EncipherParts(SplitWorkParts& parts, std::uint8_t* ticketOut, std::uint8_t* receiptOut)
{
    // Both parts are given the count 2, matching their two trailer bytes of 2; the Receipt is not
    // enciphered when the Ticket fails.
    if (!EncryptBuffer(parts.ticket.data(), parts.ticketLength, ticketOut, 2)) return kTemplateTicketCipherFailed;
    if (!EncryptBuffer(parts.receipt.data(), parts.receiptLength, receiptOut, 2)) return kTemplateReceiptCipherFailed;
    return 0;
}

int JoinEnrolmentPayload(const SplitWorkParts& parts, std::uint8_t* payload, int turnMode, std::uint8_t x0,
                         std::uint8_t x1)
{
    const int g = RequireGroup(turnMode);
    const std::size_t T = parts.ticketLength, R = parts.receiptLength;
    const std::uint8_t* ticket = parts.ticket.data();
    const std::uint8_t* receipt = parts.receipt.data();
    payload[0] = ticket[20] ^ x0;
    payload[1] = receipt[20] ^ x1;
    payload[2] = ticket[21] ^ x0;
    payload[3] = receipt[21] ^ x1;
    // The same deal with the same T and group visits the same offsets in the same order, so each
    // byte is read back from where the split put it.
    ForEachDealtByte(T - 25, g, [&](bool fromTicket, std::size_t offset, std::size_t index) {
        payload[offset] = fromTicket ? ticket[kPartDataStart + index] ^ x0 : receipt[kPartDataStart + index] ^ x1;
    });
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < kEnrolPayloadBytes; ++i) x ^= payload[i];
    if (x != ticket[T - 3]) return kTemplateBadRebuiltPayload;
    if (ticket[T - 2] != 2 || ticket[T - 1] != 2 || receipt[R - 2] != 2 || receipt[R - 1] != 2)
        return kTemplateBadTrailer;
    // The matcher trusts the header's row count only after this: an enrolment payload has one row.
    if (std::memcmp(payload, kEnrolPayloadHeader, kTemplateHeaderBytes) != 0) return kTemplateBadRebuiltPayload;
    return 0;
}

int MergeEnrolTemplate(const SplitRecord& split, std::uint8_t* header, std::uint8_t* payload)
{
    const std::size_t T = static_cast<std::size_t>(split.ticket->length);
    const std::size_t R = static_cast<std::size_t>(split.receipt->length);
    SplitWorkParts parts(T, R);
    // A deciphering failure is reported with the same code as a check-word mismatch.
    if (!DecryptBuffer(split.ticket->data, parts.ticket.data(), T) ||
        !DecryptBuffer(split.receipt->data, parts.receipt.data(), R))
        return kTemplateCheckWordMismatch;

    // The header is rebuilt first because the dates, x0, x1 and the stored check words all live in
    // it.
    for (std::size_t i = 0; i < kPartHeaderBytes; ++i) {
        header[2 * i] = parts.ticket[i];
        header[2 * i + 1] = parts.receipt[i];
    }
    if (!CheckHeaderDates(header)) return kTemplateBadDates;

    const std::uint8_t x0 = header[28], x1 = header[29];
    const std::uint16_t ticketCheck = ComputeTicketCheck(parts, x0);
    const std::uint16_t receiptCheck = ComputeReceiptCheck(parts, x1);
    // Stored check words are compared high byte first, unlike the little-endian fields
    // BuildRecordHeader writes.
    if (header[30] != (ticketCheck >> 8) || header[31] != (ticketCheck & 0xFF) || header[32] != (receiptCheck >> 8) ||
        header[33] != (receiptCheck & 0xFF))
        return kTemplateCheckWordMismatch;

    return JoinEnrolmentPayload(parts, payload, split.turnMode, x0, x1);
}

}  // namespace Corvane
