// The window's copy of the registration list, and the comparison of a match template with its entries.
#include <mutex>
#include <string>

#include "bridge/icam_inf.h"
#include "bridge/unusable_told.h"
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

// The engine cannot take the pair: it does not rebuild (-204), or its parts have not the engine's sizes (-8).
bool Unusable_Pair(int result) { return result == VEXTOR3_E_BAD_ENROLMENT || result == VEXTOR3_E_INVALID_ARGUMENT; }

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
    // The right pair's outcome, when the record has one, stands.
    Compare_Pairs(*entry, *match, [this, entry](int result, double score) {
        if (result == VEXTOR3_OK) {
            // A score that is not a number fails the comparison.
            entry->Matched = score < MAX_MATCH_RESULT;
            entry->Score = score;
        }
        return true;
    });
    return entry->Matched;
}

NullableBytes ICAM_INF::Blank_Match() const
{
    // Of the engine's own size, or every pair would be refused for the size before its rebuild.
    const int size = m_api.GetTemplateSize(VEXTOR3_TEMPLATE_MATCH);
    if (size <= 0 || size > MAX_TEMPLATE_BYTES) return std::nullopt;
    return ByteArray(static_cast<std::size_t>(size), 0);
}

bool ICAM_INF::Settings_Refused() const
{
    NullableBytes blank = Blank_Match();
    if (!blank) return false;
    std::uint8_t none = 0;
    const IRIS_TEMPLATE empty{sizeof(IRIS_TEMPLATE), &none, 0};
    const IRIS_TEMPLATE match{sizeof(IRIS_TEMPLATE), blank->data(), static_cast<std::int32_t>(blank->size())};
    return m_api.Compare(&empty, &empty, &match, nullptr) == VEXTOR3_E_NOT_READY;
}

E_IRIS_CHECK ICAM_INF::checkIrisInfo(const S_IRIS_Info& record)
{
    // Blank: no capture made it, so the engine refuses it once it has rebuilt the pair (-205; with a blank of
    // another size, -205 for all before the rebuild: all "usable").
    NullableBytes blank = Blank_Match();
    if (!blank) return E_IRIS_CHECK::ENGINE_NOT_READY;
    const IRIS_TEMPLATE match{sizeof(IRIS_TEMPLATE), blank->data(), static_cast<std::int32_t>(blank->size())};
    E_IRIS_CHECK check = E_IRIS_CHECK::USABLE;
    std::lock_guard<std::mutex> guard(m_dbLock);
    Compare_Pairs(record, match, [&check](int result, double) {
        if (result == VEXTOR3_E_NOT_READY)
            check = E_IRIS_CHECK::ENGINE_NOT_READY;
        else if (Unusable_Pair(result))
            check = E_IRIS_CHECK::UNUSABLE;
        return check == E_IRIS_CHECK::USABLE;
    });
    return check;
}

void ICAM_INF::Compare_Pairs(const S_IRIS_Info& entry, const IRIS_TEMPLATE& match,
                             const std::function<bool(int result, double score)>& outcome)
{
    const std::pair<const NullableBytes*, const NullableBytes*> pairs[] = {{&entry.L_Tckt, &entry.L_Rcpt},
                                                                            {&entry.R_Tckt, &entry.R_Rcpt}};
    for (const auto& pair : pairs) {
        if (!*pair.first || !*pair.second) continue;
        Load(mDM_Ticket, m_ticketBytes, **pair.first);
        Load(mDM_Receipt, m_receiptBytes, **pair.second);
        double score = 0.0;
        const int result = m_api.Compare(&mDM_Ticket, &mDM_Receipt, &match, &score);
        if (Unusable_Pair(result)) Tell_Unusable(entry, result);
        if (!outcome(result, score)) return;
    }
}

void ICAM_INF::Tell_Unusable(const S_IRIS_Info& entry, int result) const
{
    const std::string id = entry.Usr_ID.value_or("");
    if (!First_Unusable_Told(id)) return;
    const std::string line =
        "registration " + id +
        (result == VEXTOR3_E_INVALID_ARGUMENT
             ? ": its ticket or receipt is not of the size the engine takes (damaged)"
             : ": its ticket and receipt do not rebuild under the engine's template settings (made under other "
               "settings, or damaged)");
    // Unlike a miss, never silent: every eye of this registration would be "미등록 홍채." without a word why.
    Platform::TraceNotice(line + "\n");
    if (CB_LOG) CB_LOG(line);
}

}  // namespace IRIS
}  // namespace BT_Lib
