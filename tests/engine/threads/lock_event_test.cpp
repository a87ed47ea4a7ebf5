// Locks and events of both wrapper families behave alike, except where the name is kept.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/threads/camera_threads.h"
#include "engine/threads/selection_threads.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "testsupport/wait_bound.h"

using namespace Corvane;

// Bundles one lock type with one event type, so a single typed suite can run every test against
// both wrapper families.
template <class Lock, class Event>
struct Family {
    using LockType = Lock;
    using EventType = Event;
};
using CameraFamily = Family<Vextor3Camera::CCriticalSectionWin, Vextor3Camera::CEventWin>;
using SelectionFamily = Family<CCriticalSectionWin, CEventWin>;

template <class F>
class WrapperFamily : public ::testing::Test {
};
using Families = ::testing::Types<CameraFamily, SelectionFamily>;
// Each TYPED_TEST below runs once per family, and TypeParam names the family under test.
TYPED_TEST_SUITE(WrapperFamily, Families);

TYPED_TEST(WrapperFamily, LockTimeOuts)
{
    typename TypeParam::LockType lock;
    EXPECT_EQ(lock.Initialize("CPtrArrayQueue"), 0);
    EXPECT_EQ(lock.Lock(0), -1);  // fails at once even on a free lock
    // Both the infinite wait and the 100 ms re-entry below succeed from the owning thread, so two
    // Unlock calls are needed before the lock is free again.
    EXPECT_EQ(lock.Lock(kInfiniteTimeout), 0);
    EXPECT_EQ(lock.Lock(100), 0);  // the owner enters again
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_EQ(lock.Unlock(), 0);

    // Held by another thread: a finite wait polls every 50 ms and gives up at the time-out.
    Platform::CEvent held(true, false), release(true, false);
    // The holder takes the lock and keeps it until `release` is set, so the main thread's finite
    // waits meet a lock that another thread owns.
    std::thread holder([&] {
        lock.Lock(kInfiniteTimeout);
        held.Set();
        release.Wait(Platform::kInfinite);
        lock.Unlock();
    });
    // Waits, bounded, until the holder really owns the lock; without this the timed Lock below
    // could run first and succeed.
    ASSERT_EQ(held.Wait(2000), Platform::kWaitSignalled);
    const auto before = Platform::TickCount();
    // A 100 ms time-out with polling every 50 ms should fail only after the full time-out; the
    // lower bound of 95 ms leaves 5 ms of slack.
    EXPECT_EQ(lock.Lock(100), -1);
    const auto waited = Platform::TickCount() - before;
    EXPECT_GE(waited, 95u);
    EXPECT_LT(waited, testsupport::WaitBoundMs(2000)) << "it gives up at the time-out";

    // Released while a finite wait polls: the next try takes it.
    std::thread releaser([&] {
        // The 20 ms delay lets the main thread's Lock(1000) start polling before the holder is
        // told to unlock.
        Platform::Sleep(20);
        release.Set();
    });
    // Once released, the holder unlocks, and a later poll takes the lock well inside the 1000 ms
    // limit.
    EXPECT_EQ(lock.Lock(1000), 0);
    EXPECT_EQ(lock.Unlock(), 0);
    // Both threads are joined before Uninitialize, so no other thread still uses the lock.
    releaser.join();
    holder.join();
    EXPECT_EQ(lock.Uninitialize(), 0);
}

TYPED_TEST(WrapperFamily, EventWithoutHandle)
{
    typename TypeParam::EventType event;
    // A default-built event has no handle: Wait, Set and Reset return -1, while Close still
    // returns 0.
    EXPECT_EQ(event.Wait(0), -1);
    EXPECT_EQ(event.Set(), -1);
    EXPECT_EQ(event.Reset(), -1);
    EXPECT_EQ(event.Close(), 0);
    // The flag word works without a handle.
    EXPECT_EQ(event.SetFlags(kThreadFlagPause), kThreadFlagPause);

    // The tests pair (false, false) with an auto-reset event that starts unsignalled, and (true,
    // true) with a manual-reset event that starts signalled.
    ASSERT_EQ(event.Create("e", false, false), 0);
    EXPECT_EQ(event.TestFlags(0xFFFFFFFFu), 0u);  // Create clears the flags
    // A second Create on an open event is refused. After Close the event is handle-less again, so
    // Set fails.
    EXPECT_EQ(event.Create("again", false, false), -1);
    EXPECT_EQ(event.Close(), 0);
    EXPECT_EQ(event.Set(), -1);
}

TYPED_TEST(WrapperFamily, AutoResetSignalsMergeButFlagsAccumulate)
{
    typename TypeParam::EventType event;
    ASSERT_EQ(event.Create("auto", false, false), 0);
    // The event starts unsignalled, so a 30 ms wait times out.
    EXPECT_EQ(event.Wait(30), kEventTimeout);

    EXPECT_EQ(event.SetFlags(kThreadFlagData), kThreadFlagData);
    EXPECT_EQ(event.Set(), 0);
    // SetFlags ORs in the new bits and returns the whole flag word: kThreadFlagData, then 8, gives
    // kThreadFlagData | 8.
    EXPECT_EQ(event.SetFlags(8), kThreadFlagData | 8u);
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Wait(0), kEventSignalled);  // two signals, one wake
    EXPECT_EQ(event.Wait(0), kEventTimeout);

    // TestFlags returns only those masked bits that are set; Quit is absent, so the result is
    // kThreadFlagData alone.
    EXPECT_EQ(event.TestFlags(kThreadFlagData | kThreadFlagQuit), kThreadFlagData);
    // TestAndClearFlags returns the masked bits and clears them, so the same call a second time
    // returns 0.
    EXPECT_EQ(event.TestAndClearFlags(kThreadFlagData), kThreadFlagData);
    EXPECT_EQ(event.TestFlags(0xFFFFFFFFu), 8u);  // only the mask was cleared
    EXPECT_EQ(event.TestAndClearFlags(kThreadFlagData), 0u);

    // Reset drops a pending signal before anyone waits, so the next wait times out.
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Reset(), 0);
    EXPECT_EQ(event.Wait(0), kEventTimeout);
}

TYPED_TEST(WrapperFamily, ManualResetStaysSignalled)
{
    typename TypeParam::EventType event;
    // A manual-reset event that starts signalled stays signalled across waits until Reset.
    ASSERT_EQ(event.Create("manual", true, true), 0);
    EXPECT_EQ(event.Wait(0), kEventSignalled);
    EXPECT_EQ(event.Wait(0), kEventSignalled);
    EXPECT_EQ(event.Reset(), 0);
    EXPECT_EQ(event.Wait(0), kEventTimeout);
}

TEST(EventName, SelectionSideKeepsOnlyNonEmptyNames)
{
    Vextor3Camera::CEventWin camera;
    CEventWin selection;
    ASSERT_EQ(camera.Create("first", false, false), 0);
    ASSERT_EQ(selection.Create("first", false, false), 0);

    // A refused Create renames neither.
    EXPECT_EQ(camera.Create("refused", false, false), -1);
    // Both families refuse a Create on an open event and keep the earlier name.
    EXPECT_EQ(selection.Create("refused", false, false), -1);
    EXPECT_STREQ(camera.GetName(), "first");
    EXPECT_STREQ(selection.GetName(), "first");

    camera.Close();
    selection.Close();
    // After Close, an empty name is stored as empty on the camera side, while the selection side
    // keeps "first".
    ASSERT_EQ(camera.Create("", false, false), 0);
    ASSERT_EQ(selection.Create("", false, false), 0);
    EXPECT_STREQ(camera.GetName(), "");
    EXPECT_STREQ(selection.GetName(), "first");

    // Names are cut to 259 characters.
    camera.Close();
    // On the camera side a 400-character name comes back as its first 259 characters.
    const std::string longName(400, 'n');
    ASSERT_EQ(camera.Create(longName.c_str(), false, false), 0);
    EXPECT_EQ(std::string(camera.GetName()), longName.substr(0, 259));
}
