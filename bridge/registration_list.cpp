// The window's copy of the registration list, and the comparison of a match template with its entries.
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "bridge/icam_inf.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/trace.h"

namespace BT_Lib {
namespace IRIS {

namespace {

int IndexOf(const std::vector<S_IRIS_Info>& list, const NullableText& id)
{
    if (!id || id->empty()) return -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].Usr_ID == id) return static_cast<int>(i);
    return -1;
}

// Points `record` at `bytes`, a copy of `source`.
void Load(IRIS_TEMPLATE& record, ByteArray& bytes, const ByteArray& source)
{
    bytes = source;
    record.pData = bytes.data();
    record.nLength = static_cast<std::int32_t>(bytes.size());
}

// The registrations said unusable in this process. Never destroyed: an engine thread may still compare
// while the process ends.
struct S_Told {
    std::mutex lock;
    std::set<std::string> ids;
};

S_Told& Told()
{
    static Platform::NeverDestroyed<S_Told> told;
    return *told;
}

}  // namespace

int ICAM_INF::countIrisInfo() const
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    return static_cast<int>(IRIS_DB.size());
}

int ICAM_INF::clearIrisInfo()
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    const int count = static_cast<int>(IRIS_DB.size());
    if (count > 0) IRIS_DB.clear();
    return count;
}

int ICAM_INF::getIrisIndex(const NullableText& id) const
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    return IndexOf(IRIS_DB, id);
}

std::optional<S_IRIS_Info> ICAM_INF::getIrisInfo(int index) const
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    if (index < 0 || static_cast<std::size_t>(index) >= IRIS_DB.size()) return std::nullopt;
    return IRIS_DB[static_cast<std::size_t>(index)];
}

std::optional<S_IRIS_Info> ICAM_INF::getIrisInfo(const NullableText& id) const
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    const int index = IndexOf(IRIS_DB, id);
    if (index < 0) return std::nullopt;
    return IRIS_DB[static_cast<std::size_t>(index)];
}

int ICAM_INF::setIrisInfo(const S_IRIS_Info* record)
{
    if (record == nullptr) return -1;
    std::lock_guard<std::mutex> guard(m_dbLock);
    const int index = IndexOf(IRIS_DB, record->Usr_ID);
    if (index >= 0) {
        IRIS_DB[static_cast<std::size_t>(index)] = *record;
        return index;
    }
    IRIS_DB.push_back(*record);
    return static_cast<int>(IRIS_DB.size());
}

int ICAM_INF::removeIrisInfo(int index)
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    if (index < 0 || static_cast<std::size_t>(index) >= IRIS_DB.size()) return -1;
    IRIS_DB.erase(IRIS_DB.begin() + index);
    return index;
}

bool ICAM_INF::compareIrisInfo(S_IRIS_Info* record, const NullableBytes& match)
{
    std::lock_guard<std::mutex> guard(m_dbLock);
    if (match)
        Load(mDM_Match, m_matchBytes, *match);
    else
        mDM_Match = IRIS_TEMPLATE{sizeof(IRIS_TEMPLATE), nullptr, 0};
    return compareTemplate(record, &mDM_Match);
}

bool ICAM_INF::compareTemplate(S_IRIS_Info* entry, const IRIS_TEMPLATE* match)
{
    if (entry == nullptr || match == nullptr) return false;
    entry->Matched = false;
    // The left pair, then the right pair when the record has one: the right pair's outcome stands.
    const std::pair<const NullableBytes*, const NullableBytes*> pairs[] = {{&entry->L_Tckt, &entry->L_Rcpt},
                                                                            {&entry->R_Tckt, &entry->R_Rcpt}};
    for (const auto& pair : pairs) {
        if (!*pair.first || !*pair.second) continue;
        Load(mDM_Ticket, m_ticketBytes, **pair.first);
        Load(mDM_Receipt, m_receiptBytes, **pair.second);
        double score = 0.0;
        const int result = m_api.Compare(&mDM_Ticket, &mDM_Receipt, match, &score);
        if (result == VEXTOR3_E_BAD_ENROLMENT) Tell_Unusable(*entry);
        if (result != VEXTOR3_OK) continue;
        // A score that is not a number fails the comparison.
        entry->Matched = score < MAX_MATCH_RESULT;
        entry->Score = score;
    }
    return entry->Matched;
}

bool ICAM_INF::checkIrisInfo(const S_IRIS_Info& record)
{
    // Blank: no capture made it, so the engine refuses it once it has rebuilt the pair (-205).
    ByteArray blank(BLANK_MATCH_BYTES, 0);
    const IRIS_TEMPLATE match{sizeof(IRIS_TEMPLATE), blank.data(), static_cast<std::int32_t>(blank.size())};
    const std::pair<const NullableBytes*, const NullableBytes*> pairs[] = {{&record.L_Tckt, &record.L_Rcpt},
                                                                            {&record.R_Tckt, &record.R_Rcpt}};
    for (const auto& pair : pairs) {
        if (!*pair.first || !*pair.second) continue;
        ByteArray ticketBytes = **pair.first, receiptBytes = **pair.second;
        const IRIS_TEMPLATE ticket{sizeof(IRIS_TEMPLATE), ticketBytes.data(),
                                   static_cast<std::int32_t>(ticketBytes.size())};
        const IRIS_TEMPLATE receipt{sizeof(IRIS_TEMPLATE), receiptBytes.data(),
                                    static_cast<std::int32_t>(receiptBytes.size())};
        double score = 0.0;
        if (m_api.Compare(&ticket, &receipt, &match, &score) == VEXTOR3_E_BAD_ENROLMENT) {
            Tell_Unusable(record);
            return false;
        }
    }
    return true;
}

void ICAM_INF::Tell_Unusable(const S_IRIS_Info& entry) const
{
    const std::string id = entry.Usr_ID.value_or("");
    {
        S_Told& told = Told();
        std::lock_guard<std::mutex> guard(told.lock);
        if (!told.ids.insert(id).second) return;
    }
    const std::string line = "registration " + id + ": its ticket and receipt do not rebuild under the template " +
                             "settings " + Tarsel_Template_Settings_Path() + " (made under other settings, or damaged)";
    // Unlike a miss, never silent: every eye of this registration would be "미등록 홍채." without a word why.
    Platform::TraceNotice(line + "\n");
    if (CB_LOG) CB_LOG(line);
}

void ICAM_INF::Forget_Unusable_Told()
{
    S_Told& told = Told();
    std::lock_guard<std::mutex> guard(told.lock);
    told.ids.clear();
}

}  // namespace IRIS
}  // namespace BT_Lib
