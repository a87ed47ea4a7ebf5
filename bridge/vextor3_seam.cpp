// The engine library's exports, bound at link time.
#include "bridge/vextor3_seam.h"

namespace BT_Lib {
namespace IRIS {

const S_Vextor3_Api& Tarsel_Api()
{
    static const S_Vextor3_Api api{&Vextor3_Create, &Vextor3_Start, &Vextor3_Compare, &Vextor3_Destroy,
                                   &Vextor3_GetTemplateSize};
    return api;
}

}  // namespace IRIS
}  // namespace BT_Lib
