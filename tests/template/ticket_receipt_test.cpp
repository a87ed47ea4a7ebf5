/*
 * Tests how a 624-byte enrolment record is split into an enciphered Ticket and Receipt and how the
 * two are merged back into the 579-byte payload. The helpers decipher a part with the test key,
 * let a test edit the plain bytes, refresh the check words and encipher the part again. That way
 * each test can plant one fault and see which code MergeEnrolTemplate or SplitEnrolTemplate
 * returns. The tests that clear the settings run under PinnedEnvironment, whose destructor
 * restores them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/exceptions.h"
#include "template/compare_entries.h"
#include "template/template_cipher.h"
#include "template/template_record.h"
#include "template/ticket_receipt.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using namespace TemplateTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses the same key and vector that PinnedEnvironment installs, and deciphers into a plain buffer
// of the part's own length; a failure is recorded, but the buffer is still returned.
Bytes Decipher(const TemplateBuffer& part)
{
    const CTemplateCipherSettings s = TestCipherSettings();
    Bytes plain(static_cast<std::size_t>(part.length));
    EXPECT_TRUE(Aes256CbcDecrypt(s.key, s.iv, part.data, plain.data(), plain.size()));
    return plain;
}

// Enciphers over the part's own bytes; if the sizes differ, the ASSERT returns early and leaves
// the part unchanged.
void Encipher(const Bytes& plain, TemplateBuffer& part)
{
    const CTemplateCipherSettings s = TestCipherSettings();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(part.length));
    ASSERT_TRUE(Aes256CbcEncrypt(s.key, s.iv, plain.data(), part.data, plain.size()));
}

// Writes fresh check words for plain parts into their header bytes (Ticket 15, 16; Receipt 15, 16).
void Recheck(Bytes& ticket, Bytes& receipt)
{
    SplitWorkParts parts(ticket.size(), receipt.size());
    std::memcpy(parts.ticket.data(), ticket.data(), ticket.size());
    std::memcpy(parts.receipt.data(), receipt.data(), receipt.size());
    // Byte 14 of each part is passed as that part's key, and the check words are computed from
    // copies of both plain parts, so a planted change passes the check-word test and reaches the
    // later checks.
    const std::uint16_t t = ComputeTicketCheck(parts, ticket[14]);
    const std::uint16_t r = ComputeReceiptCheck(parts, receipt[14]);
    // Each check word is split across the parts: its high byte goes into the Ticket and its low
    // byte into the Receipt, so neither part alone holds a whole word.
    ticket[15] = static_cast<std::uint8_t>(t >> 8);
    receipt[15] = static_cast<std::uint8_t>(t & 0xFF);
    ticket[16] = static_cast<std::uint8_t>(r >> 8);
    receipt[16] = static_cast<std::uint8_t>(r & 0xFF);
}

// Merges into a zeroed 579-byte payload and a scratch 40-byte header, and returns only
// MergeEnrolTemplate's code.
int Merge(const SplitRecord& split, Bytes& payload)
{
    Bytes header(40);
    payload.assign(579, 0);
    return MergeEnrolTemplate(split, header.data(), payload.data());
}

}  // namespace

TEST(TicketReceipt, SplitSizes)
{
    // The Ticket grows by 64 bytes per split index up to 304 at index 5, and the Receipt takes the
    // rest of 624; for example, index 2 gives 128 and 496.
    const int tickets[] = {0, 64, 128, 192, 256, 304};
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(TicketSizeForSplit(i), tickets[i]);
        EXPECT_EQ(ReceiptSizeForSplit(i), 624 - tickets[i]);
    }
    for (int i : {-1, 6}) {
        EXPECT_EQ(TicketSizeForSplit(i), kTemplateBadSize);
        EXPECT_EQ(ReceiptSizeForSplit(i), kTemplateBadSize);
    }
    // Split index 6 and turn mode 4 are outside the accepted ranges, so no record is made.
    EXPECT_EQ(NewSplitRecord(1, 6), nullptr);
    EXPECT_EQ(NewSplitRecord(4, 5), nullptr);
    SplitHandle handle;
    ASSERT_NE(handle.split, nullptr);
    // The default handle uses turn mode 1 and split index 5, so 304 + 320 = 624.
    EXPECT_EQ(handle.split->ticket->length, 304);
    EXPECT_EQ(handle.split->receipt->length, 320);
    // Freeing a null record must do nothing.
    FreeSplitRecord(nullptr);
}

TEST(TicketReceipt, SplitThenMergeGivesThePayloadBackForEveryTurnModeAndSplitIndex)
{
    PinnedEnvironment env;
    const Bytes payload = EnrolPayload(MatchPayload(MakeTexturedStrip(11)));
    Bytes record(624);
    ASSERT_EQ(PackRecord(payload.data(), 579, nullptr, record.data(), 624, false), 0);
    Bytes recordHeader(40), unpacked(579);
    ASSERT_EQ(UnpackRecord(record.data(), 624, recordHeader.data(), unpacked.data(), 579, false), 0);
    // Split index 0, whose Ticket would hold 0 bytes, is not tried here.
    for (int mode = 1; mode <= 3; ++mode) {
        for (int index = 1; index <= 5; ++index) {
            SplitHandle handle(mode, index);
            ASSERT_EQ(Split(record, handle), kTemplateOk) << mode << "/" << index;
            Bytes header(40), merged(579);
            ASSERT_EQ(MergeEnrolTemplate(*handle.split, header.data(), merged.data()), kTemplateOk) << mode << "/" << index;
            EXPECT_EQ(merged, payload) << mode << "/" << index;
            // The merged header keeps the record's first 28 bytes, and each of bytes 28 to 39 is
            // nonzero.
            EXPECT_EQ(0, std::memcmp(header.data(), recordHeader.data(), 28)) << "dated header kept";
            for (int i = 28; i < 40; ++i) EXPECT_NE(header[i], 0) << i;
            // Both parts end in 2, 2 and are held enciphered.
            const TemplateBuffer& t = *handle.split->ticket;
            const Bytes ticket = Decipher(t), receipt = Decipher(*handle.split->receipt);
            EXPECT_EQ(ticket[ticket.size() - 1], 2);
            EXPECT_EQ(receipt[receipt.size() - 2], 2);
            // The stored Ticket differs from its deciphered bytes, which shows that it was
            // enciphered.
            EXPECT_NE(ticket, Bytes(t.data, t.data + t.length));
        }
    }
}

TEST(TicketReceipt, TurnModeOneDealsTwoBytesAtATimeAcrossThePlanes)
{
    Bytes payload(579);
    // Byte i is i*7+3 mod 256, so neighbouring source bytes differ and each position check can
    // tell which byte landed where.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    SplitWorkParts parts(304, 320);
    SplitEnrolmentPayload(parts, payload.data(), 1, 0x00, 0x00);
    const std::uint8_t* t = parts.ticket.data();
    const std::uint8_t* r = parts.receipt.data();
    // The first four bytes alternate one at a time: 0 and 2 go to the Ticket, 1 and 3 go to the
    // Receipt, and the data of both parts starts at byte 20.
    EXPECT_EQ(t[20], payload[0]);
    EXPECT_EQ(t[21], payload[2]);
    EXPECT_EQ(r[20], payload[1]);
    EXPECT_EQ(r[21], payload[3]);
    // Source order: plane 0 byte 0, plane 1 byte 0, ..., mask byte 0, plane 0 byte 1, ...
    EXPECT_EQ(t[22], payload[4]);
    EXPECT_EQ(t[23], payload[119]);
    EXPECT_EQ(r[22], payload[234]);
    EXPECT_EQ(r[23], payload[349]);
    EXPECT_EQ(t[24], payload[464]);
    EXPECT_EQ(t[25], payload[5]);
    // The Ticket fills after 279 data bytes; the Receipt takes every later byte: the last is mask byte 114.
    EXPECT_EQ(r[317], payload[578]);
    std::uint8_t x = 0;
    for (std::uint8_t b : payload) x ^= b;
    // Ticket byte 301 holds the XOR of all 579 plain payload bytes, and the 2, 2 trailers sit at
    // Ticket bytes 302, 303 and Receipt bytes 318, 319.
    EXPECT_EQ(t[301], x);
    EXPECT_EQ(t[302], 2);
    EXPECT_EQ(t[303], 2);
    EXPECT_EQ(r[318], 2);
    EXPECT_EQ(r[319], 2);
    // Keys x0 and x1 mask every byte they deal.
    SplitWorkParts masked(304, 320);
    SplitEnrolmentPayload(masked, payload.data(), 1, 0x5A, 0xC3);
    EXPECT_EQ(masked.ticket[22], payload[4] ^ 0x5A);
    EXPECT_EQ(masked.receipt[22], payload[234] ^ 0xC3);
    // The masks change the dealt bytes, but the XOR byte is still that of the unmasked payload.
    EXPECT_EQ(masked.ticket[301], x);
    EXPECT_THROW(SplitEnrolmentPayload(masked, payload.data(), 4, 1, 1), Template::CTemplateError);
    // These sizes sum to 624 but are still refused, because 300 is not the Ticket size of any
    // split index.
    EXPECT_THROW(SplitWorkParts(300, 324), Template::CTemplateError);
}

TEST(TicketReceipt, MergeFaults)
{
    PinnedEnvironment env;
    Bytes recordA = EnrolmentRecord(MakeTexturedStrip(21));
    Bytes recordB = EnrolmentRecord(MakeTexturedStrip(22));
    Bytes merged;

    // A Ticket of one enrolment with the Receipt of another.
    {
        // Each part holds one byte of each check word, so pairing the parts of two enrolments
        // breaks the words.
        SplitHandle a, b;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        ASSERT_EQ(Split(recordB, b), kTemplateOk);
        std::swap(a.split->ticket, b.split->ticket);
        EXPECT_EQ(Merge(*a.split, merged), kTemplateCheckWordMismatch);
    }
    // One changed byte of the Ticket's data.
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        Bytes ticket = Decipher(*a.split->ticket);
        // Changing plain byte 100 without a recheck leaves the stored check words out of date.
        ticket[100] ^= 1;
        Encipher(ticket, *a.split->ticket);
        EXPECT_EQ(Merge(*a.split, merged), kTemplateCheckWordMismatch);
    }
    // Creation year 2016 (header byte 4 is Ticket byte 2).
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        Bytes ticket = Decipher(*a.split->ticket);
        // 116 stands for the year 2016; the merge reports the date fault, not a check-word
        // mismatch, even though no recheck is done.
        ticket[2] = 116;
        Encipher(ticket, *a.split->ticket);
        EXPECT_EQ(Merge(*a.split, merged), kTemplateBadDates);
    }
    // A wrong XOR byte under valid check words.
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        Bytes ticket = Decipher(*a.split->ticket), receipt = Decipher(*a.split->receipt);
        // The recheck makes the check words fit the changed XOR byte, so only the rebuilt-payload
        // comparison can catch the change.
        ticket[301] ^= 0x40;
        Recheck(ticket, receipt);
        Encipher(ticket, *a.split->ticket);
        Encipher(receipt, *a.split->receipt);
        EXPECT_EQ(Merge(*a.split, merged), kTemplateBadRebuiltPayload);
    }
    // A Receipt whose trailer is not 2, 2 (the trailer lies outside the check words).
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        Bytes receipt = Decipher(*a.split->receipt);
        receipt[319] = 3;
        Encipher(receipt, *a.split->receipt);
        EXPECT_EQ(Merge(*a.split, merged), kTemplateBadTrailer);
    }
    // Consistent parts whose payload announces 13 rows: refused before any matcher reads rows.
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        Bytes ticket = Decipher(*a.split->ticket), receipt = Decipher(*a.split->receipt);
        const std::uint8_t x0 = ticket[14];
        // Ticket byte 20 is payload byte 0 masked with x0, so writing 0x92 ^ x0 makes the rebuilt
        // byte 0x92 instead of 0x12.
        ticket[20] = 0x92 ^ x0;
        ticket[301] ^= 0x92 ^ 0x12;  // keep the XOR byte right
        Recheck(ticket, receipt);
        Encipher(ticket, *a.split->ticket);
        Encipher(receipt, *a.split->receipt);
        // The XOR byte and the check words both fit, so this refusal comes from the payload's own
        // first byte.
        EXPECT_EQ(Merge(*a.split, merged), kTemplateBadRebuiltPayload);
    }
    // Parts that cannot be deciphered (no settings).
    {
        SplitHandle a;
        ASSERT_EQ(Split(recordA, a), kTemplateOk);
        // Without a key, the merge reports a check-word mismatch and not a separate cipher code.
        ResetTemplateSettings();
        SetTemplateSettingsPath(::testing::TempDir() + "no-such-settings.cfg");
        EXPECT_EQ(Merge(*a.split, merged), kTemplateCheckWordMismatch);
    }
}

TEST(SplitEnrolTemplate, FailureCodes)
{
    PinnedEnvironment env;
    Bytes record = EnrolmentRecord(MakeTexturedStrip(31));
    SplitHandle handle;
    TemplateBuffer enrol{record.data(), 624};

    // The cases spoil copies of the record and of its two descriptors, so the handle's own
    // descriptors stay intact; the data pointers still lead into the handle's buffers, which the
    // valid case writes.
    SplitRecord copy = *handle.split;
    TemplateBuffer ticket = *handle.split->ticket, receipt = *handle.split->receipt;
    // Called before each case, so each spoil is the only fault in its run.
    auto fresh = [&] {
        copy = *handle.split;
        ticket = *handle.split->ticket;
        receipt = *handle.split->receipt;
        copy.ticket = &ticket;
        copy.receipt = &receipt;
        enrol = TemplateBuffer{record.data(), 624};
    };
    // Each case changes one field; 7536 bytes (a match record's length), turn mode 0 and every
    // wrong part length, including a negative Ticket or a 319-byte Receipt against a 304-byte
    // Ticket, give kTemplateBadSize.
    const struct {
        const char* what;
        std::function<void()> spoil;
        int rc;
    } cases[] = {
        {"valid", [] {}, 0},
        {"null template data", [&] { enrol.data = nullptr; }, kTemplateMissingArgument},
        {"null Ticket descriptor", [&] { copy.ticket = nullptr; }, kTemplateMissingArgument},
        {"null Receipt data", [&] { receipt.data = nullptr; }, kTemplateMissingArgument},
        {"template 623 bytes", [&] { enrol.length = 623; }, kTemplateBadSize},
        {"template 7536 bytes", [&] { enrol.length = 7536; }, kTemplateBadSize},
        {"turn mode 0", [&] { copy.turnMode = 0; }, kTemplateBadSize},
        {"Ticket 100 bytes", [&] { ticket.length = 100; }, kTemplateBadSize},
        {"Receipt not 624 minus the Ticket", [&] { receipt.length = 319; }, kTemplateBadSize},
        {"negative Ticket length", [&] { ticket.length = -304; }, kTemplateBadSize},
    };
    for (const auto& c : cases) {
        fresh();
        c.spoil();
        EXPECT_EQ(SplitEnrolTemplate(&enrol, &copy), c.rc) << c.what;
    }
    fresh();
    // A null record pointer or a null split pointer also gives kTemplateMissingArgument.
    EXPECT_EQ(SplitEnrolTemplate(nullptr, &copy), kTemplateMissingArgument);
    EXPECT_EQ(SplitEnrolTemplate(&enrol, nullptr), kTemplateMissingArgument);

    // A plain record whose payload is not a one-row payload.
    Bytes wrongRows = record;
    // Setting byte 0 of the plain record to 0x92 is enough to get kTemplateBadEnrolment.
    wrongRows[0] = 0x92;
    EXPECT_EQ(Split(wrongRows, handle), kTemplateBadEnrolment);
    // A record dated 2016.
    env.SetNow(UtcTime(2016, 3, 1, 8, 0, 0));
    Bytes old = EnrolmentRecord(MakeTexturedStrip(31));
    env.SetNow(UtcTime(2024, 5, 14, 9, 30, 0));
    EXPECT_EQ(Split(old, handle), kTemplateBadDates);
    // No cipher settings: the Ticket cannot be enciphered.
    ResetTemplateSettings();
    SetTemplateSettingsPath(::testing::TempDir() + "no-such-settings.cfg");
    EXPECT_EQ(Split(record, handle), kTemplateTicketCipherFailed);
}
