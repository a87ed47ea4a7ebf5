#include "bridge/unusable_told.h"

#include <mutex>
#include <set>

#include "platform/os/never_destroyed.h"

namespace BT_Lib {
namespace IRIS {

namespace {

// Never destroyed: an engine thread may still compare while the process ends.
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

bool First_Unusable_Told(const std::string& id)
{
    S_Told& told = Told();
    std::lock_guard<std::mutex> guard(told.lock);
    return told.ids.insert(id).second;
}

void Forget_Unusable_Told()
{
    S_Told& told = Told();
    std::lock_guard<std::mutex> guard(told.lock);
    told.ids.clear();
}

}  // namespace IRIS
}  // namespace BT_Lib
