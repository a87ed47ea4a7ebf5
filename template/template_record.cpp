/*
 * Builds and reads template records. PackRecord lays out the first four payload bytes, a 40-byte
 * header from BuildRecordHeader, the rest of the payload, a check byte and a pad. For the
 * enciphered form it also sets the check byte, shuffles the body with ShuffleRecord and hands the
 * whole record to EncryptBuffer. UnpackRecord undoes these steps in reverse, relying on the
 * shuffle being its own inverse. CheckHeaderDates and CheckRecordFreshness read the dates
 * BuildRecordHeader wrote, so the header offsets in all these functions must move together.
 */
#include "template/template_record.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <tuple>

#include "template/clock_and_random.h"
#include "template/template_cipher.h"
#include "template/work_buffer.h"

namespace Corvane {

namespace {

// Fixed values of the record format (not secret; chosen once, never changed).
constexpr std::uint8_t kRecordCheckSeed = 0xDC;
// Every distance is below 100 and all 28 differ, so around a centre between 100 and n - 100 each
// pair c - d, c + d lies inside the buffer.
constexpr int kShuffleDistances[28] = {
    90, 48, 57, 54, 79, 97, 50, 34, 73, 29, 67, 39, 23, 51, 18, 11, 40, 37, 84, 42, 8, 88, 82, 68, 31, 38, 65, 45,
};

// Byte 306 is read, and a and b never exceed 256, so 307 is the shortest buffer in which every
// index the shuffle reads exists.
constexpr std::size_t kMinShuffleLength = 307;

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

int Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

std::uint8_t XorOf(const std::uint8_t* p, std::size_t n)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// True when date 1 is after date 2 (year, then month, then day).
bool DateAfter(int y1, int m1, int d1, int y2, int m2, int d2)
{
    return std::tie(y1, m1, d1) > std::tie(y2, m2, d2);
}

}  // namespace

std::size_t RecordSizeForPayload(std::size_t payloadLength)
{
    if (payloadLength == 579) return kEnrolRecordBytes;
    if (payloadLength == 7479) return kMatchRecordBytes;
    return 0;
}

void BuildRecordHeader(std::uint8_t* header, const std::uint8_t* payload, std::size_t payloadLength,
                       const EyeInfo* eye)
{
    const EyeInfo unset;
    if (!eye) eye = &unset;
    const std::time_t now = CurrentTime();
    std::tm t{};
    if (!localtime_r(&now, &t)) t = std::tm{};  // an unrepresentable time gives dates the checks refuse

    std::memset(header, 0, kRecordHeaderBytes);
    Put32(header + 0, kRecordFormatWord);
    Put16(header + 4, static_cast<std::uint32_t>(t.tm_year));
    header[6] = static_cast<std::uint8_t>(t.tm_mon);
    header[7] = static_cast<std::uint8_t>(t.tm_mday);
    header[8] = static_cast<std::uint8_t>(t.tm_hour);
    header[9] = static_cast<std::uint8_t>(t.tm_min);
    Put16(header + 10, static_cast<std::uint32_t>(t.tm_sec));
    // The second date is the same month and day one year on; CheckHeaderDates refuses a header
    // whose first date follows it.
    Put16(header + 12, static_cast<std::uint32_t>(t.tm_year + 1));
    header[14] = static_cast<std::uint8_t>(t.tm_mon);
    header[15] = static_cast<std::uint8_t>(t.tm_mday);
    Put16(header + 16, kRecordKind);
    header[18] = payload[payloadLength / 2];
    header[19] = payload[payloadLength / 2 - 4];
    Put16(header + 20, static_cast<std::uint32_t>(eye->pupilRadius) & 0xFFFF);
    Put16(header + 22, static_cast<std::uint32_t>(eye->irisRadius) & 0xFFFF);
    const float usable = static_cast<float>(eye->usableIrisPercentage);
    std::uint32_t bits;
    std::memcpy(&bits, &usable, sizeof bits);
    Put32(header + 24, bits);

    SeedRandom(static_cast<std::uint32_t>(now));
    // Header bytes 28 and 29 written here are what MergeEnrolTemplate later reads as the masks x0
    // and x1.
    for (int i = 0; i < 12; ++i) header[28 + i] = DrawNonZeroByte(payload[5 + i]);
}

int PackRecord(const std::uint8_t* payload, std::size_t payloadLength, const EyeInfo* eye, std::uint8_t* output,
               std::size_t outputCapacity, bool encipher)
{
    const std::size_t size = RecordSizeForPayload(payloadLength);
    if (!payload || !output || size == 0 || outputCapacity < size) return kRecordBadArguments;
    // 4 leading payload bytes, 40 header bytes, payloadLength - 4 payload bytes and one check
    // byte: 620 for a 579-byte payload, leaving a pad of 4 in 624 bytes.
    const std::size_t body = payloadLength + 41;  // header, payload and check byte
    const std::size_t pad = size - body;

    std::unique_ptr<CWorkBuffer> temporary;
    // The enciphered form is assembled in a work buffer that is wiped when it goes away, so output
    // is written only by EncryptBuffer.
    if (encipher) temporary.reset(new CWorkBuffer(size));
    std::uint8_t* record = encipher ? temporary->data() : output;

    std::memcpy(record, payload, 4);
    BuildRecordHeader(record + 4, payload, payloadLength, eye);
    std::memcpy(record + 44, payload + 4, payloadLength - 4);

    if (!encipher) {
        record[payloadLength + 40] = 0;
        std::memset(record + body, static_cast<int>(pad), pad);
        return kRecordOk;
    }
    record[payloadLength + 40] = static_cast<std::uint8_t>(kRecordCheckSeed ^ XorOf(record, payloadLength + 40));
    // Only the body is shuffled; the pad is left to EncryptBuffer, which is given the pad count.
    ShuffleRecord(record, body);
    return EncryptBuffer(record, size, output, pad) ? kRecordOk : kRecordBadArguments;
}

int UnpackRecord(const std::uint8_t* record, std::size_t recordLength, std::uint8_t* header,
                 std::uint8_t* payload, std::size_t payloadLength, bool enciphered)
{
    if (!record || !header || !payload || RecordSizeForPayload(payloadLength) != recordLength || recordLength == 0)
        return kRecordBadArguments;
    const std::size_t body = payloadLength + 41;
    const std::size_t pad = recordLength - body;

    std::unique_ptr<CWorkBuffer> plain;
    const std::uint8_t* source = record;
    if (enciphered) {
        plain.reset(new CWorkBuffer(recordLength));
        std::uint8_t* p = plain->data();
        if (!DecryptBuffer(record, p, recordLength)) return kRecordBadArguments;
        // The last deciphered byte must equal the pad count, 4 or 16, before the check byte is
        // looked at.
        if (p[recordLength - 1] != pad) return kRecordBadPad;
        // The packer shuffled the first `body` bytes; the same run over the same bytes restores them.
        ShuffleRecord(p, body);
        // With a right check byte the body XORs to the seed, so this compares the XOR of the pad
        // bytes before the last with the last byte: three 4s give 4 and fifteen 16s give 16.
        if ((kRecordCheckSeed ^ XorOf(p, recordLength - 1)) != p[recordLength - 1]) return kRecordBadCheck;
        source = p;
    }
    std::memcpy(payload, source, 4);
    std::memcpy(header, source + 4, kRecordHeaderBytes);
    std::memcpy(payload + 4, source + 44, payloadLength - 4);
    return kRecordOk;
}

bool ShuffleRecord(std::uint8_t* buffer, std::size_t n)
{
    if (!buffer || n < kMinShuffleLength) return false;
    // Bytes 50 and 306 are never exchanged; a zero is replaced so that neither index is 0.
    long b = buffer[50];
    if (b == 0) b = 100;
    long a = buffer[306];
    if (a == 0) a = b <= 128 ? 2 * b : b / 2;
    long c = buffer[a] + buffer[b] + a / 2 + b / 2;
    const long limit = static_cast<long>(n) - 100;
    // Lowers c by whole hundreds until it is at most n - 100: with n = 620 the limit is 520, and c
    // = 660 drops by 200 to 460.
    if (c > limit) c -= 100 * ((c - limit - 1) / 100 + 1);
    if (c < 100) c += 100;
    // Exchanges never touch the four bytes the centre comes from, so a second run finds the same
    // centre; the pairs (c - d, c + d) are disjoint, so the second run undoes the first.
    auto feedsCentre = [&](long i) { return i == 50 || i == 306 || i == a || i == b; };
    for (int d : kShuffleDistances) {
        const long lo = c - d, hi = c + d;
        if (feedsCentre(lo) || feedsCentre(hi)) continue;
        const std::uint8_t t = buffer[lo];
        buffer[lo] = buffer[hi];
        buffer[hi] = t;
    }
    return true;
}

bool CheckHeaderDates(const std::uint8_t* header)
{
    if (!header) return false;
    const int y1 = Get16(header + 4), m1 = header[6], d1 = header[7];
    const int y2 = Get16(header + 12), m2 = header[14], d2 = header[15];
    if (DateAfter(y1, m1, d1, y2, m2, d2)) return false;
    for (int y : {y1, y2})
        if (y < 117 || y > 1100) return false;
    if (m1 > 11 || m2 > 11 || d1 > 31 || d2 > 31) return false;
    return true;
}

int CheckRecordFreshness(const std::uint8_t* header)
{
    if (!header) return kRecordStale;
    const std::time_t now = CurrentTime();
    std::tm today{};
    if (!localtime_r(&now, &today)) return kRecordStale;

    // Rebuilt as local time, letting the C library decide whether daylight saving applied.
    std::tm made{};
    made.tm_year = Get16(header + 4);
    made.tm_mon = header[6];
    made.tm_mday = header[7];
    made.tm_hour = header[8];
    made.tm_min = header[9];
    made.tm_sec = Get16(header + 10);
    made.tm_isdst = -1;
    // mktime normalises the fields, so an out-of-range day or month rolls over, and the date test
    // below sees the normalised date.
    const std::time_t madeAt = std::mktime(&made);
    if (madeAt == static_cast<std::time_t>(-1)) return kRecordStale;

    if (DateAfter(made.tm_year, made.tm_mon, made.tm_mday, today.tm_year, today.tm_mon, today.tm_mday))
        return kRecordStale;
    // Truncation toward zero accepts differences strictly between -600 and 600 s: 599 s gives
    // 0.998 and passes, 600 s gives 1 and fails, and -599 s truncates to -0, which equals 0.
    if (std::trunc(std::difftime(now, madeAt) / 600.0) != 0.0) return kRecordStale;
    return kRecordOk;
}

}  // namespace Corvane
