// What the tile shows after a failed logon: the message and icon for an NT status and sub-status.
#pragma once

#include "platform/credui/credential_provider.h"

namespace Corvane {
namespace Logtile {

using namespace Platform::CredUI;

struct StatusMessageRow {
    NTSTATUS status;
    NTSTATUS substatus;
    const char16_t* message;
    CREDENTIAL_PROVIDER_STATUS_ICON icon;
};

// The first row whose status and sub-status both equal the arguments, or null.
const StatusMessageRow* FindStatusMessage(NTSTATUS status, NTSTATUS substatus);

}  // namespace Logtile
}  // namespace Corvane
