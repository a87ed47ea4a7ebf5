// Per-thread apartment set-up: the stand-in for the component runtime's initialise/uninitialise pair
// that the engine calls on its callers' threads and on its own worker threads. Linux has no such
// runtime; what stays meaningful is the bookkeeping: a thread joins one kind of apartment, may join
// the same kind again (counted), and is refused when it asks for the other kind.
#pragma once

#include <cstdint>

namespace Platform {

enum class ApartmentKind { SingleThreaded, MultiThreaded };

using ApartmentResult = std::int32_t;
// The first initialisation of the thread.
constexpr ApartmentResult kApartmentInitialised = 0;
// The thread was already in an apartment of this kind; counted, must be uninitialised as well.
constexpr ApartmentResult kApartmentAlreadyInitialised = 1;
// The thread is in an apartment of the other kind: refused, nothing counted.
constexpr ApartmentResult kApartmentChangedMode = static_cast<ApartmentResult>(0x80010106u);

// Joins the calling thread to an apartment of `kind`. Returns kApartmentInitialised,
// kApartmentAlreadyInitialised, or kApartmentChangedMode (a failure: negative).
ApartmentResult InitializeThreadApartment(ApartmentKind kind);

// Undoes one successful InitializeThreadApartment of the calling thread; after the last one the thread
// belongs to no apartment. Without one it does nothing.
void UninitializeThreadApartment();

// How many initialisations of the calling thread are outstanding (0: none).
int ThreadApartmentDepth();

}  // namespace Platform
