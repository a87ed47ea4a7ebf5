/*
 * Keeps two per-thread values: the kind fixed by the first initialisation and a depth counting the
 * successful ones. A refusal changes neither, and uninitialising back to zero lets the next call
 * choose a new kind.
 */
#include "platform/os/thread_apartment.h"

namespace Platform {

namespace {

thread_local int t_depth = 0;
thread_local ApartmentKind t_kind = ApartmentKind::SingleThreaded;

}  // namespace

ApartmentResult InitializeThreadApartment(ApartmentKind kind)
{
    if (t_depth == 0) {
        t_kind = kind;
        t_depth = 1;
        return kApartmentInitialised;
    }
    if (t_kind != kind) return kApartmentChangedMode;
    ++t_depth;
    return kApartmentAlreadyInitialised;
}

void UninitializeThreadApartment()
{
    if (t_depth > 0) --t_depth;
}

int ThreadApartmentDepth() { return t_depth; }

}  // namespace Platform
