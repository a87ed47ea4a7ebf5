/*
 * One process-wide atomic count that providers, credentials, locks and logon threads change from
 * any thread.
 */
#include "credprov/object_counter.h"

#include <atomic>

namespace Corvane {
namespace Logtile {

namespace {
std::atomic<Platform::Com::LONG> g_objects{0};
}

void IncrementObjectCount() { g_objects.fetch_add(1); }

void DecrementObjectCount() { g_objects.fetch_sub(1); }

Platform::Com::LONG ObjectCount() { return g_objects.load(); }

}  // namespace Logtile
}  // namespace Corvane
