/*
 * Tests the byte form of registration records. Writing and reading back must keep every field,
 * with a null optional kept apart from an empty one, and the written form must name the type and
 * each field in declaration order. It must also be the same bytes Data_Recorder stores. Damaged,
 * renamed, truncated or randomly mutated input must be refused with an exact reason and never read
 * past the buffer. Helpers build a fully filled record, an all-empty one and a field-by-field
 * comparison, and Read runs the reader over a whole buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "bridge/iris_util.h"
#include "platform/btlib/data_recorder.h"

using BT_Lib::IRIS::ByteArray;
using BT_Lib::IRIS::E_Info_Type;
using BT_Lib::IRIS::IRIS_Util;
using BT_Lib::IRIS::NullableBytes;
using BT_Lib::IRIS::S_IRIS_Info;
using BT_Lib::IRIS::S_User_Info;
using Platform::Btlib::Data_Recorder;

namespace {

// Byte i is (i * 13 + seed) mod 256, so seed 1 gives 1, 14, 27 and so on; different seeds keep
// ticket, receipt and template apart.
ByteArray Pattern(std::size_t size, int seed)
{
    ByteArray bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return bytes;
}

// A registration as the registration program stores it, with every other field set too.
S_IRIS_Info Registration()
{
    // Mixes every kind of value: a null Sys_UPW and R_Rcpt, an empty Usr_Unit and R_Tckt,
    // non-ASCII text, and negative and maximum integers.
    S_IRIS_Info r;
    r.Usr_ID = std::string("홍길동");
    r.Usr_Name = std::string("이름");
    r.Usr_Rank = std::string("rank");
    r.Usr_Unit = std::string("");
    r.Usr_Auth = -7;
    r.Usr_Cert = 2147483647;
    r.Win_UID = std::string("enciphered id");
    r.Win_UPW = std::string("enciphered 비밀번호");
    r.Sys_UID = std::string("s");
    r.Sys_UPW = std::nullopt;
    r.Matched = true;
    r.Score = 0.1234567890123;
    r.L_Tckt = Pattern(304, 1);
    r.L_Rcpt = Pattern(320, 2);
    r.R_Tckt = ByteArray{};
    r.R_Rcpt = std::nullopt;
    r.Match = Pattern(7536, 3);
    return r;
}

// Field-by-field equality, null and empty told apart.
void ExpectSame(const S_IRIS_Info& a, const S_IRIS_Info& b)
{
    // The fields are optionals, so a nullopt field never equals an empty one here.
    EXPECT_EQ(a.Usr_ID, b.Usr_ID);
    EXPECT_EQ(a.Usr_Name, b.Usr_Name);
    EXPECT_EQ(a.Usr_Rank, b.Usr_Rank);
    EXPECT_EQ(a.Usr_Unit, b.Usr_Unit);
    EXPECT_EQ(a.Usr_Auth, b.Usr_Auth);
    EXPECT_EQ(a.Usr_Cert, b.Usr_Cert);
    EXPECT_EQ(a.Win_UID, b.Win_UID);
    EXPECT_EQ(a.Win_UPW, b.Win_UPW);
    EXPECT_EQ(a.Sys_UID, b.Sys_UID);
    EXPECT_EQ(a.Sys_UPW, b.Sys_UPW);
    EXPECT_EQ(a.Matched, b.Matched);
    // Exact equality, so the format must keep the double's full value, such as 0.1234567890123.
    EXPECT_EQ(a.Score, b.Score);
    EXPECT_EQ(a.L_Tckt, b.L_Tckt);
    EXPECT_EQ(a.L_Rcpt, b.L_Rcpt);
    EXPECT_EQ(a.R_Tckt, b.R_Tckt);
    EXPECT_EQ(a.R_Rcpt, b.R_Rcpt);
    EXPECT_EQ(a.Match, b.Match);
}

S_IRIS_Info AllEmpty()
{
    S_IRIS_Info r;
    r.Usr_ID = r.Usr_Name = r.Usr_Rank = r.Usr_Unit = std::string();
    r.Win_UID = r.Win_UPW = r.Sys_UID = r.Sys_UPW = std::string();
    r.L_Tckt = r.L_Rcpt = r.R_Tckt = r.R_Rcpt = r.Match = ByteArray{};
    return r;
}

// Reads from offset 0 over the whole buffer; null input passes length 0, and reason receives why a
// read failed.
std::optional<S_IRIS_Info> Read(const NullableBytes& bytes, std::string* reason = nullptr)
{
    return IRIS_Util::Convert_Bytes_To_Object<S_IRIS_Info>(bytes, 0, bytes ? bytes->size() : 0, reason);
}

}  // namespace

TEST(RecordSerialization, RoundTripsKeepNullApartFromEmpty)
{
    // Null fields, empty fields and a full registration must each read back the same.
    const S_IRIS_Info cases[] = {S_IRIS_Info{}, AllEmpty(), Registration()};
    for (const S_IRIS_Info& original : cases) {
        const NullableBytes bytes = IRIS_Util::Convert_Object_To_Bytes(original);
        ASSERT_TRUE(bytes);
        std::string reason;
        const auto back = Read(bytes, &reason);
        ASSERT_TRUE(back) << reason;
        ExpectSame(*back, original);
    }
    const auto allNull = Read(IRIS_Util::Convert_Object_To_Bytes(S_IRIS_Info{}));
    EXPECT_FALSE(allNull->Usr_ID.has_value());
    EXPECT_FALSE(allNull->L_Tckt.has_value());
    const auto allEmpty = Read(IRIS_Util::Convert_Object_To_Bytes(AllEmpty()));
    EXPECT_EQ(allEmpty->Usr_ID, std::string());
    EXPECT_EQ(allEmpty->L_Tckt, ByteArray{});

    // S_User_Info goes through the same conversion; its unset Usr_PW comes back null.
    S_User_Info user;
    user.Type = E_Info_Type::Identity;
    user.Usr_Name = std::string("김철수");
    user.Usr_ID = std::string("kim");
    const auto userBack = IRIS_Util::Convert_Bytes_To_Object<S_User_Info>(
        IRIS_Util::Convert_Object_To_Bytes(user), 0, IRIS_Util::Convert_Object_To_Bytes(user)->size());
    ASSERT_TRUE(userBack);
    EXPECT_EQ(userBack->Type, E_Info_Type::Identity);
    EXPECT_EQ(userBack->Usr_Name, user.Usr_Name);
    EXPECT_EQ(userBack->Usr_ID, user.Usr_ID);
    EXPECT_FALSE(userBack->Usr_PW.has_value());
}

TEST(RecordSerialization, TheStoredFormHoldsTheFieldNamesInOrderAndIsTheRecordFilesPayload)
{
    const NullableBytes bytes = IRIS_Util::Convert_Object_To_Bytes(Registration());
    const std::string text(bytes->begin(), bytes->end());
    const char* names[] = {"BT_Lib.IRIS.S_IRIS_Info", "Usr_ID", "Usr_Name", "Usr_Rank", "Usr_Unit", "Usr_Auth",
                           "Usr_Cert", "Win_UID", "Win_UPW", "Sys_UID", "Sys_UPW", "Matched", "Score",
                           "L_Tckt", "L_Rcpt", "R_Tckt", "R_Rcpt", "Match"};
    // Each search starts one byte past the previous find, so the names must appear in this order:
    // Usr_ID after the type name, and so on.
    std::size_t at = 0;
    for (const char* name : names) {
        const std::size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found + 1;
    }
    // Data_Recorder's conversion gives identical bytes, so the record file payload is this form.
    EXPECT_EQ(Data_Recorder::Convert_Object_To_Bytes(Registration()), bytes);
    EXPECT_TRUE(Data_Recorder::Convert_Bytes_To_Object<S_IRIS_Info>(bytes, 0, bytes->size()));
    // Another record type's bytes are not a registration.
    const NullableBytes user = IRIS_Util::Convert_Object_To_Bytes(S_User_Info{});
    std::string reason;
    EXPECT_FALSE(Read(user, &reason));
    EXPECT_EQ(reason, "not a BT_Lib.IRIS.S_IRIS_Info");
}

TEST(RecordSerialization, DamagedInputsFailCleanly)
{
    const ByteArray good = *IRIS_Util::Convert_Object_To_Bytes(Registration());
    const std::string text(good.begin(), good.end());
    // Overwrites the first occurrence of from with to in place. Each pair has equal lengths
    // (Win_UPW to Win_PWD is 7 bytes), so no offset moves.
    auto renamed = [&](const std::string& from, const std::string& to) {
        ByteArray b = good;
        const std::size_t at = text.find(from);
        std::copy(to.begin(), to.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // Byte-array length of L_Tckt: after its name, its tag and its null flag.
    const std::size_t ticketLength = text.find("L_Tckt") + 6 + 2;
    auto withLength = [&](std::uint32_t length) {
        ByteArray b = good;
        // Written low byte first: 60000 is 0x0000EA60, which is stored as 0x60, 0xEA, 0, 0.
        for (int i = 0; i < 4; ++i) b[ticketLength + i] = static_cast<std::uint8_t>(length >> (8 * i));
        return b;
    };
    struct Row {
        const char* what;
        NullableBytes bytes;
        std::string reason;
    };
    // 0xFFFFFFF0 is refused for exceeding the 65536 limit. 60000 is within the limit but runs past
    // the remaining bytes, so it reads as truncated.
    const Row rows[] = {
        {"null", std::nullopt, "no bytes"},
        {"empty", ByteArray{}, "truncated"},
        {"truncated in the match template", ByteArray(good.begin(), good.end() - 100), "field Match: truncated"},
        {"renamed field", renamed("Win_UPW", "Win_PWD"), "expected field Win_UPW"},
        {"renamed type", renamed("S_IRIS_Info", "S_IRIS_Data"), "not a BT_Lib.IRIS.S_IRIS_Info"},
        {"fields swapped", renamed("L_Tckt", "L_Rcpt"), "expected field L_Tckt"},
        {"huge length prefix", withLength(0xFFFFFFF0u), "field L_Tckt: byte array length 4294967280 over the limit of 65536"},
        {"length past the end", withLength(60000), "field L_Tckt: truncated"},
        {"trailing bytes", [&] { ByteArray b = good; b.push_back(1); b.push_back(2); return b; }(),
         "2 bytes after the last field"},
    };
    // Each damaged input must fail with exactly the expected reason.
    for (const Row& row : rows) {
        std::string reason;
        EXPECT_FALSE(Read(row.bytes, &reason)) << row.what;
        EXPECT_EQ(reason, row.reason) << row.what;
    }
}

TEST(RecordSerialization, SeededMutationsNeverCrashOrReadOutOfBounds)
{
    // Each mutant is read from its own exact-size buffer, so ASan sees any read past its end.
    const ByteArray good = *IRIS_Util::Convert_Object_To_Bytes(Registration());
    // A fixed seed, so every run builds the same 4000 mutants.
    std::mt19937 random(20240611);
    int accepted = 0;
    const int kMutants = 4000;
    for (int n = 0; n < kMutants; ++n) {
        ByteArray mutant = good;
        // Between 1 and 4 edits per mutant; the loop stops early once a truncation has emptied the
        // buffer.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !mutant.empty(); ++e) {
            const std::size_t at = random() % mutant.size();
            switch (random() % 6) {
            case 0: mutant[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 1: mutant[at] = static_cast<std::uint8_t>(random()); break;
            // Truncates the buffer at the chosen position.
            case 2: mutant.resize(at); break;
            case 3: mutant.erase(mutant.begin() + static_cast<long>(at)); break;
            case 4: mutant.insert(mutant.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random())); break;
            case 5:  // a large or extreme length word
                for (std::size_t i = at; i < std::min(at + 4, mutant.size()); ++i) mutant[i] = 0xFF;
                break;
            }
        }
        const auto back = Read(mutant);
        if (back) {
            ++accepted;
            // Whatever is accepted is a well-formed record that writes back to the same bytes.
            EXPECT_EQ(IRIS_Util::Convert_Object_To_Bytes(*back), mutant) << n;
        }
    }
    // Most mutants must be refused. Some edits, such as a flipped bit inside ticket bytes, still
    // leave a well-formed record.
    EXPECT_LT(accepted, kMutants / 2);
}

TEST(RecordSerialization, CloneCopiesEveryField)
{
    const S_IRIS_Info original = Registration();
    // Clone must reproduce every field, nulls and empties included.
    const S_IRIS_Info copy = original.Clone();
    ExpectSame(copy, original);
}
