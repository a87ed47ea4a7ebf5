// The id of the "Negotiate" authentication package, which takes the tile's logon record.
#pragma once

#include "platform/com/com_types.h"

namespace Corvane {
namespace Logtile {

// Connects to the security authority, looks "Negotiate" up and writes its id to *package.
// Statuses become results by HRESULT_FROM_NT: a failed connection is returned at once, a failed
// lookup after the connection is closed again. S_OK on success.
Platform::Com::HRESULT LookupNegotiatePackage(Platform::Com::ULONG* package);

}  // namespace Logtile
}  // namespace Corvane
