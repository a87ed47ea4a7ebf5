// TemplateRecord: the payload with a dated 40-byte TemplateRecordHeader set into it, a check byte and a pad;
// the enciphered form is also shuffled. Plain records stay inside the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "template/entry_types.h"

namespace Corvane {

constexpr std::size_t kRecordHeaderBytes = 40;
constexpr std::size_t kEnrolRecordBytes = 624;   // for the 579-byte payload, pad 4
constexpr std::size_t kMatchRecordBytes = 7536;  // for the 7479-byte payload, pad 16
constexpr std::uint32_t kRecordFormatWord = 0x00050401;
constexpr std::uint16_t kRecordKind = 517;

// Result codes of PackRecord, UnpackRecord and CheckRecordFreshness.
constexpr int kRecordOk = 0;
constexpr int kRecordBadArguments = -1;
constexpr int kRecordBadPad = -2;
constexpr int kRecordBadCheck = -3;
constexpr int kRecordStale = -4;  // CheckRecordFreshness

// Record size for a payload length: 624 for 579, 7536 for 7479, else 0 (no other record exists).
std::size_t RecordSizeForPayload(std::size_t payloadLength);

// Fills the 40-byte header: format word, local creation time and the day a year later, record kind,
// two payload bytes, the eye's radii and usable-iris percentage (a null eye counts as unset), and 12
// random non-zero bytes mixed with payload bytes 5 to 16. `payloadLength` must be at least 17.
void BuildRecordHeader(std::uint8_t* header, const std::uint8_t* payload, std::size_t payloadLength,
                       const EyeInfo* eye);

// Packs a 579- or 7479-byte payload into a record of exactly 624 or 7536 bytes at `output` (whose
// capacity must hold it). Plain form: the check-byte slot is 0 and the pad is written. Enciphered form:
// check byte, shuffle, then AES over the whole record. Returns 0, or -1 for a null pointer, another
// payload length, too small a capacity or a cipher failure.
int PackRecord(const std::uint8_t* payload, std::size_t payloadLength, const EyeInfo* eye, std::uint8_t* output,
               std::size_t outputCapacity, bool encipher);

// Unpacks a record of `recordLength` bytes into its 40-byte header and its payload. The record length
// must be the one of the payload length (624 for 579, 7536 for 7479). Returns 0, -1 for bad arguments or
// a cipher failure, -2 for a wrong last pad byte, -3 for a wrong check byte (enciphered form only).
int UnpackRecord(const std::uint8_t* record, std::size_t recordLength, std::uint8_t* header,
                 std::uint8_t* payload, std::size_t payloadLength, bool enciphered);

// Exchanges 28 pairs of bytes around a centre taken from the record itself. Its own inverse: pairs
// that would move a byte the centre is computed from are left alone. False (nothing moved) for a null
// buffer or n below 307.
bool ShuffleRecord(std::uint8_t* buffer, std::size_t n);

// True when the creation date is not after the second date and both dates are in range (years 117 to
// 1100 counted from 1900, months 0 to 11, days up to 31).
bool CheckHeaderDates(const std::uint8_t* header);

// 0 when the record was made less than 600 s before or after now and is not dated after today (local
// time); -4 otherwise.
int CheckRecordFreshness(const std::uint8_t* header);

}  // namespace Corvane
