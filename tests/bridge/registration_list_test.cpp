// The window's registration list: lookups by id, replacing and appending, removing and clearing.
#include <gtest/gtest.h>

#include "bridge/icam_inf.h"
#include "testsupport/fake_vextor3_engine.h"

using namespace BT_Lib::IRIS;
using Corvane::testsupport::CFakeVextor3Engine;

namespace {

// Builds a registration that holds only an id and, when name is non-null, a user name; every other
// field keeps its default.
S_IRIS_Info Named(const NullableText& id, const char* name = nullptr)
{
    S_IRIS_Info info;
    info.Usr_ID = id;
    if (name) info.Usr_Name = std::string(name);
    return info;
}

// A list holding "alice", "Bob", an entry without id, and "alice" again (appended directly would be
// replaced, so the duplicate never arises through setIrisInfo).
class RegistrationList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // After setup the list holds alice at 0, Bob at 1 and the entry without id at 2, so the
        // count is 3.
        for (const S_IRIS_Info& e : {Named(std::string("alice")), Named(std::string("Bob")), Named(std::nullopt)})
            m_inf.setIrisInfo(&e);
    }
    CFakeVextor3Engine m_fake;
    // The three null arguments leave the window without callbacks; the fake engine's API stands in
    // for the camera engine.
    ICAM_INF m_inf{nullptr, nullptr, nullptr, CFakeVextor3Engine::Api()};
};

}  // namespace

TEST_F(RegistrationList, GetIrisIndexTable)
{
    const struct {
        NullableText id;
        int index;
    } rows[] = {
        {std::nullopt, -1}, {std::string(""), -1}, {std::string("alice"), 0},
        {std::string("Bob"), 1}, {std::string("bob"), -1}, {std::string("ALICE"), -1}, {std::string("carol"), -1},
    };
    // Lookup is exact and case-sensitive, so "bob" and "ALICE" miss. A null or empty id never
    // matches, not even the entry at 2, which has no id.
    for (const auto& row : rows) EXPECT_EQ(m_inf.getIrisIndex(row.id), row.index) << row.id.value_or("(null)");
    EXPECT_EQ(m_inf.countIrisInfo(), 3);
}

TEST_F(RegistrationList, SetReplacesInPlaceOrAppends)
{
    EXPECT_EQ(m_inf.setIrisInfo(nullptr), -1);
    const S_IRIS_Info again = Named(std::string("Bob"), "second");
    EXPECT_EQ(m_inf.setIrisInfo(&again), 1) << "a replace returns the index";
    EXPECT_EQ(m_inf.getIrisInfo(1)->Usr_Name, std::string("second"));
    const S_IRIS_Info carol = Named(std::string("carol"));
    EXPECT_EQ(m_inf.setIrisInfo(&carol), 4) << "an append returns the new count";
    const S_IRIS_Info noId = Named(std::nullopt);
    EXPECT_EQ(m_inf.setIrisInfo(&noId), 5) << "entries without id are never replaced";
    EXPECT_EQ(m_inf.getIrisInfo(std::string("carol"))->Usr_ID, std::string("carol"));
    EXPECT_FALSE(m_inf.getIrisInfo(std::string("dave")));
    EXPECT_FALSE(m_inf.getIrisInfo(std::string("")));
}

TEST_F(RegistrationList, RemoveAndClear)
{
    EXPECT_FALSE(m_inf.getIrisInfo(-1));
    EXPECT_FALSE(m_inf.getIrisInfo(3));
    EXPECT_EQ(m_inf.removeIrisInfo(3), -1);
    EXPECT_EQ(m_inf.removeIrisInfo(-1), -1);
    // Removing index 0 moves the later entries down, so Bob goes from 1 to 0. Indexes out of range
    // return -1 and change nothing.
    EXPECT_EQ(m_inf.removeIrisInfo(0), 0);
    EXPECT_EQ(m_inf.getIrisIndex(std::string("Bob")), 0);
    // clearIrisInfo returns how many entries it dropped: 2 after the removal, then 0 on the list
    // that is already empty.
    EXPECT_EQ(m_inf.clearIrisInfo(), 2);
    EXPECT_EQ(m_inf.clearIrisInfo(), 0);
    EXPECT_EQ(m_inf.countIrisInfo(), 0);
}
