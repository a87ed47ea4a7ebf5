#include "engine/api/watermark_tables.h"

namespace Corvane {

#include "engine/api/watermark_tables.inc"

}  // namespace Corvane
