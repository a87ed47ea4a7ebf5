/*
 * Tests the record layer, which wraps a template payload of 579 or 7479 bytes with a 40-byte
 * header into a record of exactly 624 or 7536 bytes, plain or enciphered. PackRecord writes the
 * record, and UnpackRecord returns the header and payload. CheckHeaderDates and
 * CheckRecordFreshness then judge the header, and ShuffleRecord is checked to be its own inverse.
 * PinnedEnvironment fixes the time zone and clock so header dates are predictable, and
 * SetRandomSource replaces the random draws.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "template/cipher_settings.h"
#include "template/clock_and_random.h"
#include "template/template_record.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using TemplateTest::PinnedEnvironment;
using TemplateTest::UtcTime;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte is the top 8 bits of a 64-bit draw, so equal seeds give equal bytes.
Bytes RandomBytes(std::size_t n, std::uint64_t seed)
{
    TemplateTest::Random random(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(random.Next() >> 56);
    return b;
}

int Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// A header as the packer writes it, for a local creation time given as fields.
Bytes HeaderAt(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    // Year and second year are little-endian 16-bit values at offsets 4 and 12, counted from 1900
    // (124 is 2024), with months counted from 0. The second date is set one year later.
    Bytes h(40, 0);
    h[4] = static_cast<std::uint8_t>(year & 0xFF);
    h[5] = static_cast<std::uint8_t>(year >> 8);
    h[6] = static_cast<std::uint8_t>(month);
    h[7] = static_cast<std::uint8_t>(day);
    h[8] = static_cast<std::uint8_t>(hour);
    h[9] = static_cast<std::uint8_t>(minute);
    h[10] = static_cast<std::uint8_t>(second);
    h[12] = static_cast<std::uint8_t>((year + 1) & 0xFF);
    h[13] = static_cast<std::uint8_t>((year + 1) >> 8);
    h[14] = static_cast<std::uint8_t>(month);
    h[15] = static_cast<std::uint8_t>(day);
    return h;
}

// Packs a match record now and returns its header as the unpacker sees it.
Bytes PackedHeaderNow()
{
    // Packs and unpacks an enciphered 7479-byte payload at the pinned time, and the unpacked
    // header carries that time as local fields.
    const Bytes payload = RandomBytes(7479, 5);
    Bytes record(7536), header(40), back(7479);
    EXPECT_EQ(PackRecord(payload.data(), payload.size(), nullptr, record.data(), record.size(), true), kRecordOk);
    EXPECT_EQ(UnpackRecord(record.data(), record.size(), header.data(), back.data(), back.size(), true), kRecordOk);
    return header;
}

}  // namespace

// Each size is tried in both forms with pad = size − length − 41, for example 624 − 579 − 41 = 4
// and 7536 − 7479 − 41 = 16. The 41 covers the 40-byte header and a one-byte check slot.
TEST(TemplateRecord, PackAndUnpackRestoreThePayloadInBothForms)
{
    PinnedEnvironment env;  // 2024-05-14 09:30:00 UTC
    EyeInfo eye;
    eye.pupilRadius = 70000;  // only the low 16 bits are kept
    eye.irisRadius = 121;
    eye.usableIrisPercentage = 87.25;
    for (std::size_t length : {579u, 7479u}) {
        for (bool encipher : {false, true}) {
            const std::size_t size = length == 579 ? 624 : 7536;
            const std::size_t pad = size - length - 41;
            const Bytes payload = RandomBytes(length, length + encipher);
            // The 0xEE tail beyond `size` must stay untouched, which shows the packer writes
            // exactly the record size.
            Bytes record(size + 100, 0xEE), header(40), back(length);
            ASSERT_EQ(PackRecord(payload.data(), length, &eye, record.data(), record.size(), encipher), kRecordOk);
            for (std::size_t i = size; i < record.size(); ++i) ASSERT_EQ(record[i], 0xEE) << "exactly S bytes";
            ASSERT_EQ(UnpackRecord(record.data(), size, header.data(), back.data(), length, encipher), kRecordOk);
            EXPECT_EQ(back, payload) << length << " " << encipher;

            // Bytes 4 to 15 hold the pinned time as year 124, month 4, day 14, 09:30, plus a
            // second date one year later. The seconds field at offset 10 is 0.
            EXPECT_EQ(Get16(header.data()) | (Get16(header.data() + 2) << 16), 0x00050401);
            EXPECT_EQ(Get16(header.data() + 4), 124);
            EXPECT_EQ(header[6], 4);
            EXPECT_EQ(header[7], 14);
            EXPECT_EQ(header[8], 9);
            EXPECT_EQ(header[9], 30);
            EXPECT_EQ(Get16(header.data() + 10), 0);
            EXPECT_EQ(Get16(header.data() + 12), 125);
            EXPECT_EQ(header[14], 4);
            EXPECT_EQ(header[15], 14);
            EXPECT_EQ(Get16(header.data() + 16), 517);
            // Bytes 18 and 19 copy payload bytes from the middle. Bytes 20 to 27 hold the eye
            // data: the radii as 16-bit values and the percentage as a float.
            EXPECT_EQ(header[18], payload[length / 2]);
            EXPECT_EQ(header[19], payload[length / 2 - 4]);
            EXPECT_EQ(Get16(header.data() + 20), 70000 & 0xFFFF);
            EXPECT_EQ(Get16(header.data() + 22), 121);
            float usable;
            std::memcpy(&usable, header.data() + 24, 4);
            EXPECT_EQ(usable, 87.25f);
            // The 12 random bytes from offset 28 are never zero, because zero results are redrawn.
            for (int i = 28; i < 40; ++i) EXPECT_NE(header[i], 0) << i;
            EXPECT_TRUE(CheckHeaderDates(header.data()));
            EXPECT_EQ(CheckRecordFreshness(header.data()), kRecordOk);

            if (!encipher) {
                // Plain layout: payload around the header, an empty check-byte slot, the pad.
                EXPECT_EQ(0, std::memcmp(record.data(), payload.data(), 4));
                // The header sits after the first 4 payload bytes. The rest of the payload
                // therefore starts at 44 and ends at length + 40, where the check slot holds 0.
                EXPECT_EQ(0, std::memcmp(record.data() + 44, payload.data() + 4, length - 4));
                EXPECT_EQ(record[length + 40], 0);
                for (std::size_t i = length + 41; i < size; ++i) EXPECT_EQ(record[i], pad);
            }
        }
    }
}

// Packing needs a known payload length and room for the full record, while unpacking needs the
// exact record size and a matching payload length. Null pointers are refused in both.
TEST(TemplateRecord, RecordsHaveExactlyTheirTwoSizes)
{
    PinnedEnvironment env;
    const Bytes payload = RandomBytes(7479, 1);
    Bytes record(8000), header(40), back(7479);
    EXPECT_EQ(PackRecord(payload.data(), 7479, nullptr, record.data(), 7535, true), kRecordBadArguments);
    EXPECT_EQ(PackRecord(payload.data(), 7478, nullptr, record.data(), 8000, true), kRecordBadArguments);
    EXPECT_EQ(PackRecord(payload.data(), 580, nullptr, record.data(), 8000, false), kRecordBadArguments);
    EXPECT_EQ(PackRecord(nullptr, 579, nullptr, record.data(), 624, false), kRecordBadArguments);
    EXPECT_EQ(PackRecord(payload.data(), 579, nullptr, nullptr, 624, false), kRecordBadArguments);
    ASSERT_EQ(PackRecord(payload.data(), 7479, nullptr, record.data(), 8000, true), kRecordOk);
    EXPECT_EQ(UnpackRecord(record.data(), 7537, header.data(), back.data(), 7479, true), kRecordBadArguments);
    EXPECT_EQ(UnpackRecord(record.data(), 7536, header.data(), back.data(), 579, true), kRecordBadArguments);
    EXPECT_EQ(UnpackRecord(record.data(), 624, nullptr, back.data(), 579, false), kRecordBadArguments);
    EXPECT_EQ(UnpackRecord(record.data(), 7536, header.data(), back.data(), 7479, true), kRecordOk);

    // Without cipher settings an enciphered record can be neither made nor read.
    ResetTemplateSettings();
    // After the reset, the settings are looked up at a path that does not exist, so enciphering
    // has no settings to use.
    SetTemplateSettingsPath(::testing::TempDir() + "no-such-settings.cfg");
    EXPECT_EQ(PackRecord(payload.data(), 7479, nullptr, record.data(), 7536, true), kRecordBadArguments);
    EXPECT_EQ(UnpackRecord(record.data(), 7536, header.data(), back.data(), 7479, true), kRecordBadArguments);
}

// Flipping bit 0x20 in every 37th byte must give ok, bad pad or bad check, never another error,
// and at most two of the 204 tries may pass. A flip in the last byte always breaks the pad.
TEST(TemplateRecord, DamagedCiphertextIsRefusedAlmostAlways)
{
    PinnedEnvironment env;
    const Bytes payload = RandomBytes(7479, 2);
    Bytes record(7536), header(40), back(7479);
    ASSERT_EQ(PackRecord(payload.data(), 7479, nullptr, record.data(), record.size(), true), kRecordOk);
    int refused = 0, tried = 0;
    for (std::size_t at = 0; at < record.size(); at += 37) {
        Bytes damaged = record;
        damaged[at] ^= 0x20;
        const int rc = UnpackRecord(damaged.data(), damaged.size(), header.data(), back.data(), 7479, true);
        EXPECT_TRUE(rc == kRecordOk || rc == kRecordBadPad || rc == kRecordBadCheck) << rc;
        refused += rc != kRecordOk;
        ++tried;
    }
    Bytes lastBlock = record;
    lastBlock[7535] ^= 1;
    EXPECT_EQ(UnpackRecord(lastBlock.data(), 7536, header.data(), back.data(), 7479, true), kRecordBadPad);
    EXPECT_GE(refused, tried - 2) << refused << " of " << tried;
}

// Shuffling twice must restore every buffer across sizes from 307 up and many seeds, and more than
// 9 in 10 buffers must change on the first pass. Below 307 bytes, or with a null buffer, it
// refuses.
TEST(TemplateRecord, ShuffleIsItsOwnInverse)
{
    int moved = 0, total = 0;
    for (std::size_t n : {7520u, 7536u, 620u, 624u, 307u}) {
        for (std::uint64_t seed = 0; seed < 2000; ++seed) {
            Bytes buffer = RandomBytes(n, seed * 7919 + n);
            // Small values at 50 and 306 (including 0) put the centre's sources inside the exchanged range.
            if (seed % 4 == 1) buffer[50] = static_cast<std::uint8_t>(seed % 3);
            if (seed % 4 == 2) buffer[306] = 0;
            if (seed % 8 == 3) buffer[50] = static_cast<std::uint8_t>(200 + seed % 56);
            const Bytes original = buffer;
            ASSERT_TRUE(ShuffleRecord(buffer.data(), n));
            moved += buffer != original;
            ++total;
            ASSERT_TRUE(ShuffleRecord(buffer.data(), n));
            ASSERT_EQ(buffer, original) << "n " << n << " seed " << seed;
        }
    }
    EXPECT_GT(moved, total * 9 / 10);

    // b = 200, a = 100, centre 70 + 70 + 50 + 100 = 290: the pair (200, 380) would move b's byte.
    Bytes buffer = RandomBytes(7520, 99);
    buffer[50] = 200;
    buffer[306] = 0;
    buffer[100] = 70;
    buffer[200] = 70;
    const Bytes original = buffer;
    ShuffleRecord(buffer.data(), buffer.size());
    EXPECT_EQ(buffer[200], 70);
    EXPECT_EQ(buffer[380], original[380]);
    EXPECT_EQ(buffer[290 - 48], original[290 + 48]);  // an ordinary pair is exchanged
    ShuffleRecord(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, original);

    Bytes small(306);
    EXPECT_FALSE(ShuffleRecord(small.data(), small.size()));
    EXPECT_FALSE(ShuffleRecord(nullptr, 7520));
}

// 300 random payloads at each size round-trip through enciphered records.
TEST(TemplateRecord, EncipheredRecordsSurviveManyPayloads)
{
    PinnedEnvironment env;
    Bytes record(7536), header(40), back(7479), small(624), smallBack(579);
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const Bytes payload = RandomBytes(7479, seed);
        ASSERT_EQ(PackRecord(payload.data(), 7479, nullptr, record.data(), 7536, true), kRecordOk);
        ASSERT_EQ(UnpackRecord(record.data(), 7536, header.data(), back.data(), 7479, true), kRecordOk) << seed;
        ASSERT_EQ(back, payload) << seed;
        // The enrolment size too, whose centre can fall in the range the packer folds back.
        const Bytes p579(payload.begin(), payload.begin() + 579);
        ASSERT_EQ(PackRecord(p579.data(), 579, nullptr, small.data(), 624, true), kRecordOk);
        ASSERT_EQ(UnpackRecord(small.data(), 624, header.data(), smallBack.data(), 579, true), kRecordOk) << seed;
        ASSERT_EQ(smallBack, p579) << seed;
    }
}

// Payload bytes 5 to 16 are 0x10 + i, and each first draw equals its byte, so the result is zero
// and a second draw of 0x300 + i is taken. Its low byte i gives i XOR (0x10 + i), and all 24 draws
// are consumed.
TEST(TemplateRecord, RandomHeaderBytesAreRedrawnWhenZero)
{
    PinnedEnvironment env;
    Bytes payload(579, 0);
    for (int i = 0; i < 12; ++i) payload[5 + i] = static_cast<std::uint8_t>(0x10 + i);
    // Each draw equal to its payload byte would give 0 and is drawn again.
    std::deque<std::uint32_t> draws;
    for (int i = 0; i < 12; ++i) {
        draws.push_back(0x10u + i);
        draws.push_back(0x300u + i);
    }
    SetRandomSource([&] {
        const std::uint32_t v = draws.front();
        draws.pop_front();
        return v;
    });
    Bytes header(40);
    BuildRecordHeader(header.data(), payload.data(), payload.size(), nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(header[28 + i], (i ^ (0x10 + i))) << i;
    EXPECT_TRUE(draws.empty());
    // An unset eye gives radii 0xFFFF and the percentage -1.
    EXPECT_EQ(Get16(header.data() + 20), 0xFFFF);
    float usable;
    std::memcpy(&usable, header.data() + 24, 4);
    EXPECT_EQ(usable, -1.0f);
}

TEST(TemplateRecord, HeaderDates)
{
    // Years run from 117 (2017) up to 1099, whose second year 1100 still passes while 1101 is
    // refused. Month 12 and day 32 are refused.
    const struct { Bytes header; bool ok; } cases[] = {
        {HeaderAt(124, 4, 14), true},
        {HeaderAt(117, 0, 1), true},
        {HeaderAt(116, 4, 14), false},  // 2016
        {HeaderAt(1100, 11, 31), false},  // second year 1101
        {HeaderAt(1099, 11, 31), true},
        {HeaderAt(124, 12, 1), false},
        {HeaderAt(124, 4, 32), false},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(CheckHeaderDates(cases[i].header.data()), cases[i].ok) << i;
    Bytes later = HeaderAt(124, 4, 14);
    later[12] = 124;  // second date the same day: fine
    EXPECT_TRUE(CheckHeaderDates(later.data()));
    later[15] = 13;   // second date the day before: refused
    EXPECT_FALSE(CheckHeaderDates(later.data()));
    EXPECT_FALSE(CheckHeaderDates(nullptr));
}

// A record is fresh while it is less than 600 s old or less than 600 s in the future, and exactly
// 600 s either way is stale.
TEST(TemplateRecord, FreshnessIsSixHundredSecondsEitherWay)
{
    const struct { long offset; int rc; } cases[] = {
        {0, kRecordOk},  {1, kRecordOk},    {599, kRecordOk},  {600, kRecordStale}, {3600, kRecordStale},
        {-1, kRecordOk}, {-599, kRecordOk}, {-600, kRecordStale},
    };
    for (const auto& c : cases) {
        PinnedEnvironment env("UTC0", UtcTime(2024, 5, 14, 9, 30, 0));
        const Bytes header = PackedHeaderNow();
        env.Advance(c.offset);
        EXPECT_EQ(CheckRecordFreshness(header.data()), c.rc) << c.offset;
    }
}

// A record made at 23:58 on the last day of the year is still fresh 300 s later in the new year. A
// record dated the next day is stale when checked the day before, even only 240 s ahead, yet fresh
// at 00:01, 60 s ahead.
TEST(TemplateRecord, FreshnessAcrossMidnightAndTomorrow)
{
    PinnedEnvironment env("UTC0", UtcTime(2024, 12, 31, 23, 58, 0));
    const Bytes lastYear = PackedHeaderNow();
    env.Advance(300);  // 00:03 on New Year's Day: a record of yesterday, 300 s old
    EXPECT_EQ(CheckRecordFreshness(lastYear.data()), kRecordOk);

    env.SetNow(UtcTime(2024, 6, 2, 0, 2, 0));
    const Bytes tomorrow = PackedHeaderNow();
    env.SetNow(UtcTime(2024, 6, 1, 23, 58, 0));  // 240 s before it was made, but dated tomorrow
    EXPECT_EQ(CheckRecordFreshness(tomorrow.data()), kRecordStale);
    env.SetNow(UtcTime(2024, 6, 2, 0, 1, 0));
    EXPECT_EQ(CheckRecordFreshness(tomorrow.data()), kRecordOk);
}

// The zone is UTC+1 in winter and UTC+2 in summer, so 10:00 UTC is 12:00 in July, and the header
// hour shows that local time.
TEST(TemplateRecord, FreshnessInAZoneWithDaylightSaving)
{
    // Central European rules written out, so the test needs no time-zone database.
    const char* zone = "CET-1CEST,M3.5.0,M10.5.0/3";
    PinnedEnvironment env(zone, UtcTime(2024, 7, 10, 10, 0, 0));  // 12:00 summer time
    Bytes summer = PackedHeaderNow();
    EXPECT_EQ(summer[8], 12);
    env.Advance(10);
    EXPECT_EQ(CheckRecordFreshness(summer.data()), kRecordOk);
    env.Advance(590);
    EXPECT_EQ(CheckRecordFreshness(summer.data()), kRecordStale);

    // Made at 01:58 winter time on the night the clocks go forward; checked at 03:03 summer time.
    env.SetNow(UtcTime(2024, 3, 31, 0, 58, 0));
    const Bytes spring = PackedHeaderNow();
    EXPECT_EQ(spring[8], 1);
    // The local clock jumps from 01:58 to 03:03 in 300 s, yet the record stays fresh and only
    // turns stale at 600 s. The check therefore uses elapsed time, not the difference between
    // local clock readings.
    env.Advance(300);
    EXPECT_EQ(CheckRecordFreshness(spring.data()), kRecordOk);
    env.Advance(300);
    EXPECT_EQ(CheckRecordFreshness(spring.data()), kRecordStale);
}
