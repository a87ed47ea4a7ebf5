// The window's copy of the registration list, and the comparison of a match template with its entries.
#include <cmath>

#include "bridge/icam_inf.h"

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
        if (m_api.Compare(&mDM_Ticket, &mDM_Receipt, match, &score) != VEXTOR3_OK) continue;
        // A score that is not a number fails the comparison.
        entry->Matched = score < MAX_MATCH_RESULT;
        entry->Score = score;
    }
    return entry->Matched;
}

}  // namespace IRIS
}  // namespace BT_Lib
