// The stored form of the records, through the one self-describing serialiser.
#include "bridge/iris_util.h"

namespace BT_Lib {
namespace IRIS {

NullableBytes IRIS_Util::Convert_Object_To_Bytes(const S_IRIS_Info& object, std::string* reason)
{
    return Platform::Btlib::SerializeObject(object, reason);
}

NullableBytes IRIS_Util::Convert_Object_To_Bytes(const S_User_Info& object, std::string* reason)
{
    return Platform::Btlib::SerializeObject(object, reason);
}

}  // namespace IRIS
}  // namespace BT_Lib
