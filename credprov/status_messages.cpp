/*
 * Looks a failed logon's status pair up in a small fixed table by a linear scan; both codes must
 * match exactly, so STATUS_LOGON_FAILURE finds its row only with sub-status STATUS_SUCCESS.
 */
#include "credprov/status_messages.h"

namespace Corvane {
namespace Logtile {

namespace {

const StatusMessageRow kStatusMessages[] = {
    // status                     sub-status               message                            icon
    {STATUS_LOGON_FAILURE,        STATUS_SUCCESS,          u"Incorrect password or username.", CPSI_ERROR},
    {STATUS_ACCOUNT_RESTRICTION,  STATUS_ACCOUNT_DISABLED, u"The account is disabled.",        CPSI_WARNING},
};

}  // namespace

const StatusMessageRow* FindStatusMessage(NTSTATUS status, NTSTATUS substatus)
{
    for (const StatusMessageRow& row : kStatusMessages)
        if (row.status == status && row.substatus == substatus) return &row;
    return nullptr;
}

}  // namespace Logtile
}  // namespace Corvane
