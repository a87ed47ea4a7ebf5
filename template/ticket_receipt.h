// The split of a 579-byte enrolment payload into an enciphered Ticket and Receipt, and their merge.
// The deal order, turn mode, check seeds and cipher settings are fixed once tickets are stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "template/entry_types.h"
#include "template/work_buffer.h"

namespace Corvane {

// Sizes the engine uses (split index 5).
constexpr std::size_t kTicketBytes = 304;
constexpr std::size_t kReceiptBytes = 320;
constexpr int kEngineTurnMode = 1;
constexpr int kEngineSplitIndex = 5;

// Ticket size of a split index: 0 to 5 give 0, 64, 128, 192, 256, 304; any other index gives -8.
int TicketSizeForSplit(int splitIndex);

// Receipt size of a split index: 624 minus the Ticket size; -8 for an index outside 0 to 5.
int ReceiptSizeForSplit(int splitIndex);

// True when the Ticket is 64, 128, 192, 256 or 304 bytes and the Receipt 624 minus it.
bool IsValidSplit(std::size_t ticketLength, std::size_t receiptLength);

// Bytes dealt per turn: 2, 4 or 8 for turn mode 1, 2 or 3; 0 for any other mode.
int TurnGroupSize(int turnMode);

// Plain Ticket and Receipt being built or read, each buffer 16 bytes longer than its part and wiped
// when it goes away. Raises CTemplateError unless the lengths are a valid split.
struct SplitWorkParts {
    SplitWorkParts(std::size_t ticketLength, std::size_t receiptLength);

    std::size_t ticketLength;
    std::size_t receiptLength;
    CWorkBuffer ticket;
    CWorkBuffer receipt;
};

// Deals the payload's header bytes and its row (read across the five planes in rotation) into the parts
// in turns, Ticket first, each byte XOR x0 (Ticket) or x1 (Receipt), and writes the trailers.
// Raises CTemplateError for a turn mode outside 1 to 3.
void SplitEnrolmentPayload(SplitWorkParts& parts, const std::uint8_t* payload, int turnMode, std::uint8_t x0,
                           std::uint8_t x1);

// Check word over the Ticket's bytes 20 to T - 3, started from x0 and the Ticket seed.
std::uint16_t ComputeTicketCheck(const SplitWorkParts& parts, std::uint8_t x0);

// Check word over the Receipt's bytes 20 to R - 3, started from x1 and the Receipt seed.
std::uint16_t ComputeReceiptCheck(const SplitWorkParts& parts, std::uint8_t x1);

// Ticket byte i = header byte 2i, Receipt byte i = header byte 2i + 1, for i = 0 to 19.
void SplitHeaderBytes(SplitWorkParts& parts, const std::uint8_t* header);

// Enciphers the Ticket and the Receipt into the caller's buffers (ticketLength and receiptLength bytes).
// Returns 0, -220 when the Ticket fails, -221 when the Receipt fails.
int EncipherParts(SplitWorkParts& parts, std::uint8_t* ticketOut, std::uint8_t* receiptOut);

// Rebuilds the 579-byte payload from plain parts. Returns 0; -224 when the XOR byte does not match or the
// rebuilt payload lacks the one-row header 0x12 01 00 00; -225 when a trailer is not 2, 2.
// Raises CTemplateError for a turn mode outside 1 to 3.
int JoinEnrolmentPayload(const SplitWorkParts& parts, std::uint8_t* payload, int turnMode, std::uint8_t x0,
                         std::uint8_t x1);

// Deciphers the split record's Ticket and Receipt, rebuilds the 40-byte header and the 579-byte payload.
// The record must already be checked (non-null buffers, valid split, turn mode 1 to 3). Returns 0;
// -222 when a check word does not match or the parts cannot be deciphered; -223 when the header dates
// fail; -224 or -225 from the join.
int MergeEnrolTemplate(const SplitRecord& split, std::uint8_t* header, std::uint8_t* payload);

}  // namespace Corvane
