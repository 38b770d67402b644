// The substitute's handle table, events, callbacks, pipes, threads, shared
// memory, kernel modules and error texts, without any network.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "corsivane/corsivane.h"
#include "threads/ThreadState.h"

using namespace std::chrono_literals;

namespace {

// One unit is 100 ns, so 1 ms is 10000 units. The wait and close timeouts below are written as
// multiples of this.
constexpr int64_t kMs = 10000;  // kit time units per millisecond

// Opens the driver once per test. Opens are counted and the last close frees what is left, so the
// tear-down loops until the count is 0 and tests may end with handles still open.
class Kit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KS_openDriver(nullptr), KS_OK); }
    void TearDown() override {
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
    }
};

// Resolves the running executable through /proc, so the result does not depend on the current
// directory. The kernel module tests expect their module in this folder.
std::string programFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Uses no fixture because it has to begin with the driver closed. Two opens are then matched by
// two closes to show which of them ends the handles' life.
TEST(KitDriver, CallsNeedAnOpenDriverAndTheLastCloseFreesEveryHandle) {
    KSHandle ev = 0;
    EXPECT_EQ(KS_createEvent(&ev, nullptr, 0), KSERROR_DRIVER_NOT_OPEN);
    EXPECT_EQ(KS_closeDriver(), KSERROR_DRIVER_NOT_OPEN);

    ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
    // A second open only raises the count, so the first close below must leave the event usable.
    ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    EXPECT_EQ(KS_closeDriver(), KS_OK);
    EXPECT_EQ(KS_setEvent(ev), KS_OK) << "one open left: the handle lives";
    EXPECT_EQ(KSX_openHandleCount(), 1u);
    EXPECT_EQ(KS_closeDriver(), KS_OK);
    EXPECT_EQ(KSX_openHandleCount(), 0u);
    ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
    // A handle from before the last close stays invalid in the new session, even though the driver
    // is open again.
    EXPECT_EQ(KS_setEvent(ev), KSERROR_INVALID_HANDLE);
    KS_closeDriver();
}

TEST_F(Kit, HandlesOfTheWrongKindAreRejected) {
    KSHandle ev = 0, shm = 0, pipe = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    ASSERT_EQ(KS_createSharedMemEx(&shm, nullptr, 16, 0), KS_OK);
    ASSERT_EQ(KS_createPipe(&pipe, nullptr, 4, 2, 0, 0), KS_OK);
    EXPECT_NE(ev, shm);
    void* p = nullptr;
    uint32_t n = 0;
    // The calls run while the array is being built, in the order listed and before any result is
    // checked. All ten attempts are therefore over when the loop starts.
    struct Case {
        const char* what;
        KSError got;
    } cases[] = {
        {"event as shared memory", KS_getSharedMemEx(ev, &p, 0)},
        {"shared memory as event", KS_setEvent(shm)},
        {"pipe as callback", KS_removeCallBack(pipe)},
        {"event as pipe", KS_getPipe(ev, nullptr, 0, &n, 0)},
        {"shared memory as kernel", KS_execKernelFunctionEx(shm, "bump", 0, 0, 0)},
        {"pipe as camera", KS_closeCamera(pipe, 0)},
        {"event as adapter", KS_closeNetworkAdapter(ev, 0)},
        {"event as stream", KS_recvCameraImage(ev, &p, nullptr, 0)},
        {"zero", KS_setEvent(0)},
        {"never issued", KS_setEvent(0x7FFFFFF0)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, KSERROR_INVALID_HANDLE) << c.what;
    // The wrong-kind attempts did not free anything.
    EXPECT_EQ(KS_setEvent(ev), KS_OK);
    EXPECT_EQ(KS_freeSharedMemEx(shm, 0), KS_OK);
    // The second free is refused like any unknown handle and does not touch the memory again.
    EXPECT_EQ(KS_freeSharedMemEx(shm, 0), KSERROR_INVALID_HANDLE);
}

TEST_F(Kit, SharedMemoryGivesOneZeroedBlockPerHandleAndNamedBlocksAreShared) {
    KSHandle a = 0, b = 0, n1 = 0, n2 = 0;
    // 287 is not a multiple of 8, so the alignment and zeroing checks below also cover a block
    // with an odd end.
    ASSERT_EQ(KS_createSharedMemEx(&a, nullptr, 287, 0), KS_OK);
    ASSERT_EQ(KS_createSharedMemEx(&b, nullptr, 287, 0), KS_OK);
    void *pa = nullptr, *pa2 = nullptr, *pb = nullptr;
    ASSERT_EQ(KS_getSharedMemEx(a, &pa, 0), KS_OK);
    ASSERT_EQ(KS_getSharedMemEx(a, &pa2, 0), KS_OK);
    ASSERT_EQ(KS_getSharedMemEx(b, &pb, 0), KS_OK);
    EXPECT_EQ(pa, pa2) << "user and kernel side see one address";
    EXPECT_NE(pa, pb);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pa) % 8, 0u);
    const auto* bytes = static_cast<const uint8_t*>(pa);
    // ASSERT stops at the first byte that is not zero, instead of reporting up to 287 failures.
    for (int i = 0; i < 287; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;

    ASSERT_EQ(KS_createSharedMemEx(&n1, "block", 64, 0), KS_OK);
    // The same name with the same size joins the existing block and yields a second handle to it.
    ASSERT_EQ(KS_createSharedMemEx(&n2, "block", 64, 0), KS_OK);
    void *p1 = nullptr, *p2 = nullptr;
    KS_getSharedMemEx(n1, &p1, 0);
    KS_getSharedMemEx(n2, &p2, 0);
    EXPECT_EQ(p1, p2);
    KSHandle n3 = 0;
    // The name exists with 64 bytes; asking for 32 is an error, not a view of part of the block.
    EXPECT_EQ(KS_createSharedMemEx(&n3, "block", 32, 0), KSERROR_INVALID_PARAMETER);
    EXPECT_EQ(KS_createSharedMemEx(&n3, nullptr, 0, 0), KSERROR_INVALID_PARAMETER);
    EXPECT_EQ(KS_createSharedMemEx(nullptr, nullptr, 8, 0), KSERROR_MISSING_PARAMETER);
    // Freeing one name keeps the memory for the other handle.
    ASSERT_EQ(KS_freeSharedMemEx(n1, 0), KS_OK);
    // Writes the last byte of the 64 through the pointer from the second handle, after the first
    // handle has gone. The block has to live until its last handle is freed.
    static_cast<uint8_t*>(p2)[63] = 7;
    EXPECT_EQ(KS_getSharedMemEx(n2, &p2, 0), KS_OK);
}

// Covers one event from start to close: timeouts, the automatic reset after a successful wait, the
// explicit reset, and a close with two threads waiting.
TEST_F(Kit, EventsAreAutoResetTimeOutAndWakeWaitersWhenClosed) {
    KSHandle ev = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    EXPECT_EQ(KS_waitForEvent(ev, 0, 1 * kMs), KSERROR_TIMEOUT);
    ASSERT_EQ(KS_setEvent(ev), KS_OK);
    EXPECT_EQ(KS_waitForEvent(ev, 0, 1 * kMs), KS_OK);
    EXPECT_EQ(KS_waitForEvent(ev, 0, 1 * kMs), KSERROR_TIMEOUT) << "the wait reset it";
    KS_setEvent(ev);
    // The reset takes back a set that no wait has used yet, so the next wait runs into its
    // timeout.
    KS_resetEvent(ev);
    EXPECT_EQ(KS_waitForEvent(ev, 0, 1 * kMs), KSERROR_TIMEOUT);
    // Negative times are refused and not read as an endless wait, which is what 0 means.
    EXPECT_EQ(KS_waitForEvent(ev, 0, -1), KSERROR_INVALID_PARAMETER);

    // Timeout 0 waits until set; closing wakes every waiter with an error.
    // Both threads must be at their wait before the close: a thread that only starts after it
    // finds no event, which is another outcome.
    brindle::testthreads::ThreadId first, second;
    // The thread records its id as its last step before the wait, so that the test can watch this
    // very thread go to sleep.
    auto waiter = [ev](brindle::testthreads::ThreadId& id) {
        id.take();
        return KS_waitForEvent(ev, 0, 0);
    };
    auto w1 = std::async(std::launch::async, waiter, std::ref(first));
    auto w2 = std::async(std::launch::async, waiter, std::ref(second));
    ASSERT_TRUE(brindle::testthreads::waitUntilBlocked(first));
    ASSERT_TRUE(brindle::testthreads::waitUntilBlocked(second));
    // Being blocked is not proof enough on its own. A status of timeout adds that neither call has
    // returned yet.
    ASSERT_EQ(w1.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(w2.wait_for(0s), std::future_status::timeout);
    // One close has to wake both threads. A set would not do for this, since the event resets
    // itself after a wait.
    ASSERT_EQ(KS_closeEvent(ev), KS_OK);
    ASSERT_EQ(w1.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(w2.wait_for(5s), std::future_status::ready);
    // KSERROR_ABORTED separates a close during the wait from KSERROR_INVALID_HANDLE, which a wait
    // begun after the close would get.
    EXPECT_EQ(w1.get(), KSERROR_ABORTED);
    EXPECT_EQ(w2.get(), KSERROR_ABORTED);
}

TEST_F(Kit, SetWakesAWaiterOnAnotherThread) {
    KSHandle ev = 0;
    ASSERT_EQ(KS_createEvent(&ev, nullptr, 0), KS_OK);
    brindle::testthreads::ThreadId waiting;
    // The waiter's own limit lies far beyond the test's: only the set can end its wait in time.
    auto w = std::async(std::launch::async, [ev, &waiting] {
        waiting.take();
        // 60000 * 10000 = 600 million units, or 60 s, three times the 20 s the test is willing to
        // wait.
        return KS_waitForEvent(ev, 0, 60000 * kMs);
    });
    // Setting the event before the thread sleeps would also make the wait succeed, but without
    // waking anyone.
    ASSERT_TRUE(brindle::testthreads::waitUntilBlocked(waiting));
    KS_setEvent(ev);
    const bool woken = w.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(woken) << "the set left the waiter asleep";
    // get() would block until the waiter's own limit if the set had not woken it, so the result is
    // read only after a wake-up.
    if (woken) EXPECT_EQ(w.get(), KS_OK);
    // If the set failed, this close ends the wait. The future's destructor joins the thread and
    // would otherwise hold the test for the rest of the 60 s.
    KS_closeEvent(ev);
}

// Steers a callback from outside: inside tells the test that the routine is running, and release
// lets it finish. The flags are atomic because they cross threads.
struct CbState {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false}, release{false};
    void* lastContext = nullptr;
};

// Stays inside until released and counts the call only after that, so a raised count means the
// routine has reached its end. The odd result 0x77 shows that the caller gets the routine's own
// return value.
KSError countingRoutine(void* args, void* ctx) {
    auto* s = static_cast<CbState*>(args);
    s->lastContext = ctx;
    s->inside = true;
    while (!s->release) std::this_thread::sleep_for(1ms);
    s->inside = false;
    ++s->calls;
    return 0x77;
}

TEST_F(Kit, CallbacksRunWithTheirContextAndRemovalWaitsForARunningCall) {
    CbState s;
    // The first call runs on the test's own thread, so the gate must be open beforehand or the
    // routine would spin for good.
    s.release = true;
    KSHandle cb = 0;
    ASSERT_EQ(KS_createCallBack(&cb, countingRoutine, &s, 12, 0), KS_OK);
    int data = 5;
    EXPECT_EQ(KS_execCallBack(cb, &data, 0), 0x77u);
    EXPECT_EQ(s.lastContext, &data);
    EXPECT_EQ(s.calls, 1);

    // Closes the gate, so the next call stays inside on its own thread while the removal is tried.
    s.release = false;
    auto running = std::async(std::launch::async, [cb] { return KS_execCallBack(cb, nullptr, 0); });
    // Waits up to about half a second for the routine to be entered. Without this the removal
    // could come first and would have no running call to wait for.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500 && !s.inside; ++i) std::this_thread::sleep_for(1ms);
        return s.inside.load();
    }());
    brindle::testthreads::ThreadId removing;
    auto removal = std::async(std::launch::async, [cb, &removing] {
        removing.take();
        return KS_removeCallBack(cb);
    });
    // Also ends when the removal has already returned. A removal that fails to wait is then
    // reported by the next check and not by a stalled test.
    ASSERT_TRUE(brindle::testthreads::waitUntilBlockedOrReady(removing, removal));
    EXPECT_EQ(removal.wait_for(0s), std::future_status::timeout) << "removal must wait for the running call";
    // Has to come before the two results are fetched, as both threads depend on the routine
    // ending.
    s.release = true;
    ASSERT_EQ(removal.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(removal.get(), KS_OK);
    EXPECT_EQ(s.calls, 2) << "the running call finished before removal returned";
    EXPECT_EQ(running.get(), 0x77u);
    EXPECT_EQ(KS_execCallBack(cb, nullptr, 0), KSERROR_INVALID_HANDLE);
    EXPECT_EQ(KS_createCallBack(&cb, nullptr, nullptr, 0, 0), KSERROR_MISSING_PARAMETER);
}

// removal starts at 1, which is not KS_OK, so a routine that never ran cannot pass the check.
struct SelfRemoving {
    KSHandle cb = 0;
    KSError removal = 1;
};
// Removes the callback from within its own call. If the removal waited for running calls without
// exempting its own thread, it would wait for itself.
KSError removeMyself(void* args, void*) {
    auto* s = static_cast<SelfRemoving*>(args);
    s->removal = KS_removeCallBack(s->cb);
    return 0;
}

TEST_F(Kit, ACallbackMayRemoveItselfWithoutDeadlock) {
    SelfRemoving s;
    ASSERT_EQ(KS_createCallBack(&s.cb, removeMyself, &s, 12, 0), KS_OK);
    // Runs on another thread so that a deadlock shows as a 5 s timeout at the check below.
    auto f = std::async(std::launch::async, [&] { return KS_execCallBack(s.cb, nullptr, 0); });
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(s.removal, KS_OK);
}

// Uses a pipe for three records and offers it four. The put and get calls report through n how
// many items moved, and a short count is not an error.
TEST_F(Kit, PipesCopyItemsInOrderAndReportFullAndWaitingCounts) {
    KSHandle notify = 0, pipe = 0;
    ASSERT_EQ(KS_createEvent(&notify, nullptr, 0), KS_OK);
    ASSERT_EQ(KS_createPipe(&pipe, nullptr, sizeof(KSCameraImage), 3, notify, 0), KS_OK);
    // Starts at a value the pipe cannot give, so the 0 below must have been written by the call.
    uint32_t n = 99;
    ASSERT_EQ(KS_getPipe(pipe, nullptr, 0, &n, 0), KS_OK);
    EXPECT_EQ(n, 0u);

    KSCameraImage items[4]{};
    // The block ids are 10, 11, 12 and 13, which lets the order be read off after the get.
    for (int i = 0; i < 4; ++i) items[i].blockId = uint64_t(10 + i);
    ASSERT_EQ(KS_putPipe(pipe, &items[0], 2, &n, 0), KS_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(KS_waitForEvent(notify, 0, 1 * kMs), KS_OK) << "a put sets the notification event";
    items[0].blockId = 999;  // the pipe holds copies
    // Two items are offered with one place left: the record with id 12 goes in and 13 stays out,
    // so n is 1.
    ASSERT_EQ(KS_putPipe(pipe, &items[2], 2, &n, 0), KS_OK);
    EXPECT_EQ(n, 1u) << "only what fits is written";
    ASSERT_EQ(KS_putPipe(pipe, &items[3], 1, &n, 0), KS_OK) << "a full pipe is not an error";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(KS_waitForEvent(notify, 0, 1 * kMs), KS_OK);
    EXPECT_EQ(KS_waitForEvent(notify, 0, 1 * kMs), KSERROR_TIMEOUT) << "nothing written, no notification";

    ASSERT_EQ(KS_getPipe(pipe, nullptr, 0, &n, 0), KS_OK);
    EXPECT_EQ(n, 3u) << "count 0 asks how many wait";
    KSCameraImage out[5]{};
    // Asks for more than is waiting. The call returns the three it has at once instead of waiting
    // for five.
    ASSERT_EQ(KS_getPipe(pipe, out, 5, &n, 0), KS_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0].blockId, 10u);
    EXPECT_EQ(out[1].blockId, 11u);
    EXPECT_EQ(out[2].blockId, 12u);
    ASSERT_EQ(KS_getPipe(pipe, out, 5, &n, 0), KS_OK);
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(KS_createPipe(&pipe, nullptr, 0, 3, 0, 0), KSERROR_INVALID_PARAMETER);
    EXPECT_EQ(KS_createPipe(&pipe, nullptr, 80, 0, 0, 0), KSERROR_INVALID_PARAMETER);
    // A notification handle of 0 means none, but any other value has to name an event that exists.
    EXPECT_EQ(KS_createPipe(&pipe, nullptr, 80, 1, 12345, 0), KSERROR_INVALID_HANDLE);
    EXPECT_EQ(KS_getPipe(pipe, out, 1, nullptr, 0), KSERROR_MISSING_PARAMETER);
}

struct ThreadArgs {
    KSHandle event = 0;
    std::atomic<int> ran{0};
};
// Waits without a limit until the test sets the event, then counts. The count therefore also shows
// that the thread got past its wait.
KSError threadRoutine(void* a) {
    auto* t = static_cast<ThreadArgs*>(a);
    KS_waitForEvent(t->event, 0, 0);
    ++t->ran;
    return 0;
}

TEST_F(Kit, ThreadsRunTheRoutineAndCloseWaitsWithATimeout) {
    ThreadArgs args;
    ASSERT_EQ(KS_createEvent(&args.event, nullptr, 0), KS_OK);
    KSHandle th = 0;
    ASSERT_EQ(KS_createThread(threadRoutine, &args, &th), KS_OK);
    // The thread is still waiting for its event, so 20 ms pass in vain. The timeout must leave the
    // handle valid, because the same handle is closed again below.
    EXPECT_EQ(KS_closeThread(th, 20 * kMs), KSERROR_TIMEOUT);
    KS_setEvent(args.event);
    // Succeeds only once the routine has returned, so ran can be checked right after it.
    EXPECT_EQ(KS_closeThread(th, 5000 * kMs), KS_OK);
    EXPECT_EQ(args.ran, 1);
    EXPECT_EQ(KS_closeThread(th, 0), KSERROR_INVALID_HANDLE);
    EXPECT_EQ(KS_setThreadPrio(31), KS_OK);
    EXPECT_EQ(KS_setThreadPrio(256), KSERROR_OUT_OF_RANGE);
    EXPECT_EQ(KS_createThread(nullptr, nullptr, nullptr), KSERROR_MISSING_PARAMETER);
}

TEST_F(Kit, KernelModulesRunExportsOnTheCallersThread) {
    // An absolute path, so this test does not depend on the lookup rules that the next one covers.
    const std::string path = programFolder() + "/corsivane_test_kernel.so";
    uint32_t initArg = 41;
    KSHandle k = 0, shm = 0;
    ASSERT_EQ(KS_loadKernel(&k, path.c_str(), "initModule", &initArg, KSF_KERNEL_EXEC), KS_OK);
    ASSERT_EQ(KS_createSharedMemEx(&shm, nullptr, 16, 0), KS_OK);
    uint32_t* block = nullptr;
    ASSERT_EQ(KS_getSharedMemEx(shm, reinterpret_cast<void**>(&block), 0), KS_OK);
    block[0] = 100;
    // The init argument was 41 and the export is expected to answer 0x2A, which is 42. It adds the
    // same amount to the block: 100 becomes 142.
    EXPECT_EQ(KS_execKernelFunctionEx(k, "bump", shm, KS_INVALID_HANDLE, KSF_NO_CONTEXT | KSF_KERNEL_EXEC), 0x2Au);
    EXPECT_EQ(block[0], 142u);
    uint64_t tid;
    // The thread id begins at byte 8, two 32-bit words into the 16-byte block. memcpy reads it as
    // 64 bits without going through a pointer of another type.
    std::memcpy(&tid, block + 2, 8);
    EXPECT_EQ(tid, uint64_t(pthread_self())) << "synchronous, on the caller's thread";
    // Handle 0 stands for no shared memory and the export still runs. A handle that was never
    // issued, as two calls below, stops the call before that.
    EXPECT_EQ(KS_execKernelFunctionEx(k, "bump", 0, 0, 0), 0x100A0000u) << "no block: the export sees null";
    EXPECT_EQ(KS_execKernelFunctionEx(k, "noSuchExport", shm, 0, 0), KSERROR_FUNCTION_NOT_FOUND);
    EXPECT_EQ(KS_execKernelFunctionEx(k, "bump", 0x7FFFFFF0, 0, 0), KSERROR_INVALID_HANDLE);
    EXPECT_EQ(KS_freeKernel(k), KS_OK);
    // The shared memory handle is still valid here, so the error can only concern the freed
    // module.
    EXPECT_EQ(KS_execKernelFunctionEx(k, "bump", shm, 0, 0), KSERROR_INVALID_HANDLE);
}

TEST_F(Kit, KernelModulePathsAreAbsoluteOrBesideTheProgram) {
    KSHandle k = 0;
    // The name handed to the loader and the result expected; a name without a slash is looked up
    // beside the program.
    struct Case {
        std::string name;
        KSError expect;
    } cases[] = {
        {"corsivane_test_kernel.so", KS_OK},   // bare name: the program's folder
        {"corsivane_test_kernel.dll", KS_OK},  // the Windows name finds the .so
        {programFolder() + "/corsivane_test_kernel.so", KS_OK},
        {"./corsivane_test_kernel.so", KSERROR_INVALID_PARAMETER},  // relative paths are not searched
        {"sub/corsivane_test_kernel.so", KSERROR_INVALID_PARAMETER},
        {"libc.so.6", KSERROR_FILE_NOT_FOUND},  // never the library search path
        {"/nonexistent/rushwick.so", KSERROR_FILE_NOT_FOUND},
        {"", KSERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // No init function is named, so loading the file is all that decides the result here.
        EXPECT_EQ(KS_loadKernel(&k, c.name.c_str(), nullptr, nullptr, 0), c.expect) << c.name;
        if (c.expect == KS_OK)
            EXPECT_EQ(KS_freeKernel(k), KS_OK);
        else
            EXPECT_EQ(k, KS_INVALID_HANDLE);
    }
    // The module is found and the function exists but reports failure. A function that does not
    // exist gives a different error, checked next.
    EXPECT_EQ(KS_loadKernel(&k, "corsivane_test_kernel.so", "failingInit", nullptr, 0), KSERROR_IO)
        << "a failing init function fails the load";
    EXPECT_EQ(KS_loadKernel(&k, "corsivane_test_kernel.so", "missingInit", nullptr, 0), KSERROR_FUNCTION_NOT_FOUND);
}

TEST_F(Kit, SystemInformationIsInjectableAndChecksItsSize) {
    KSSystemInformation si{};
    EXPECT_EQ(KS_getSystemInformation(&si, 0), KSERROR_INVALID_PARAMETER) << "size word not set";
    si.structSize = sizeof si;
    // Replaces the host's figures with 4 processors, of which number 2 is the first for adapters.
    // The checks then do not depend on the machine.
    KSX_setSystemInformation(4, 2);
    ASSERT_EQ(KS_getSystemInformation(&si, 0), KS_OK);
    EXPECT_EQ(si.numberOfCPUs, 4u);
    EXPECT_EQ(si.firstAdapterCPU, 2u);
    // Processors count from 0, so with 4 of them 3 is the last one allowed and 4 is the first
    // refused.
    EXPECT_EQ(KS_setTargetProcessor(3, 0), KS_OK);
    EXPECT_EQ(KS_setTargetProcessor(4, 0), KSERROR_OUT_OF_RANGE);
    // Zeros bring back the host's real count and also keep the injected figures from reaching
    // later tests.
    KSX_setSystemInformation(0, 0);
    ASSERT_EQ(KS_getSystemInformation(&si, 0), KS_OK);
    EXPECT_EQ(si.numberOfCPUs, uint32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    uint8_t buf[8];
    EXPECT_EQ(KS_memSet(buf, 0xAB, sizeof buf, 0), KS_OK);
    EXPECT_EQ(buf[7], 0xAB);
}

// Runs without opening the driver, since the texts must be available even to explain that it is
// not open.
TEST(KitErrors, ShortAndLongTexts) {
    struct Case {
        KSError code;
        const char* name;
        const char* part;  // of the long text
    } cases[] = {
        {KSERROR_END_OF_LIST, "KSERROR_END_OF_LIST", "no item at this index"},
        {KSERROR_DEVICE_BUSY, "KSERROR_DEVICE_BUSY", "controlled by another host"},
        {KSERROR_DRIVER_NOT_OPEN, "KSERROR_DRIVER_NOT_OPEN", "KS_openDriver"},
        {KSERROR_TIMEOUT, "KSERROR_TIMEOUT", "time-out"},
        {KSERROR_IO, "KSERROR_IO", "camera"},
        {KSERROR_MISSING_PARAMETER, "KSERROR_MISSING_PARAMETER", "missing"},
        {0x10FF0000u, "KSERROR_UNKNOWN", "unknown error code 0x10FF0000"},
    };
    for (const auto& c : cases) {
        char text[128];
        ASSERT_EQ(KS_getErrorText(c.code, text, sizeof text), KS_OK);
        EXPECT_STREQ(text, c.name);
        ASSERT_EQ(KS_getErrorDescription(c.code, "KS_someCall(x)", text, sizeof text), KS_OK);
        // rfind with start position 0 can match only at the beginning, so this checks that the
        // text starts with the caller's own wording.
        EXPECT_EQ(std::string(text).rfind("KS_someCall(x): ", 0), 0u) << text;
        EXPECT_NE(std::string(text).find(c.part), std::string::npos) << text;
    }
    char small[4];
    // Four bytes hold three characters and the closing zero. The call reports the shortage but
    // still leaves a terminated text, "KSE".
    EXPECT_EQ(KS_getErrorText(KSERROR_TIMEOUT, small, sizeof small), KSERROR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "KSE");
    EXPECT_EQ(KS_getErrorText(KSERROR_TIMEOUT, nullptr, 10), KSERROR_MISSING_PARAMETER);
    // Bits 16 to 23 carry the error number.
    EXPECT_EQ((KSERROR_DEVICE_BUSY >> 16) & 0xFF, 0x37u);
}

}  // namespace

// A slot handed out again never shows an earlier image: an incomplete image
// carries no pixels, a shorter one leaves nothing of the longer one before it.
TEST_F(Kit, ImageSlotsNeverShowAnEarlierImage) {
    KSHandle s = 0;
    // One requested buffer gives two slots, so the four images below cannot avoid reusing them.
    ASSERT_EQ(KSX_createTestStream(&s, 1, 64), KS_OK);  // two slots
    struct Case {
        const char* name;
        uint32_t status;
        uint32_t size;
        uint32_t dataSize;  // expected
    };
    // Two full images come first, so both later ones would have old pixels to reveal: the
    // incomplete one must show 64 zeros, the short one 16 new bytes and 48 zeros.
    const Case cases[] = {
        {"whole 64", 1, 64, 64}, {"whole 64 again", 1, 64, 64}, {"incomplete", 2, 64, 0}, {"whole 16", 1, 16, 16}};
    std::vector<uint8_t> px(64);
    uint8_t fill = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes a new value, from 1 to 4, so a byte left over from an earlier image
        // can be told from a fresh one.
        std::fill(px.begin(), px.end(), ++fill);
        KSCameraImage im{};
        im.status = c.status;
        ASSERT_EQ(KSX_injectCameraImage(s, &im, px.data(), c.size), KS_OK);
        void* data = nullptr;
        KSCameraImage rec{};
        ASSERT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KS_OK);
        EXPECT_EQ(rec.dataSize, c.dataSize);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Checks the whole slot and not just dataSize bytes, since a consumer may read past the
        // size it was told.
        for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], i < c.dataSize ? fill : 0) << "byte " << i;
        // With two slots, images that were kept would use up the stream before the fourth round.
        ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
    }
}

namespace {

// Injects one image of `size` bytes of `fill` and receives it.
KSCameraImage injectAndReceive(KSHandle s, uint32_t status, uint8_t fill, uint32_t size, void*& data) {
    std::vector<uint8_t> px(size, fill);
    KSCameraImage im{};
    im.status = status;
    im.blockId = fill;
    KSCameraImage rec{};
    data = nullptr;
    EXPECT_EQ(KSX_injectCameraImage(s, &im, px.data(), size), KS_OK);
    EXPECT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KS_OK);
    return rec;
}

}  // namespace

// Lent buffers take whole images before the stream's own slots, stay lent when
// their image is released, and once withdrawn are never filled again.
TEST_F(Kit, LentBuffersTakeWholeImagesUntilWithdrawn) {
    KSHandle s = 0;
    ASSERT_EQ(KSX_createTestStream(&s, 1, 64), KS_OK);
    // The stream's images take 64 bytes: a fits exactly, b has 16 bytes to spare and small is one
    // byte short. 0xEE marks bytes that no image has written.
    std::vector<uint8_t> a(64, 0xEE), b(80, 0xEE), small(63);
    EXPECT_EQ(KSX_lendCameraBuffer(s, small.data(), small.size(), 9, 0), KSERROR_BUFFER_TOO_SMALL);
    // A tag of 0 is refused because records from the stream's own slots carry 0 in that field.
    EXPECT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 0, 0), KSERROR_MISSING_PARAMETER);
    ASSERT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 1, 0), KS_OK);
    ASSERT_EQ(KSX_lendCameraBuffer(s, b.data(), b.size(), 2, 0), KS_OK);
    // Bytes 8 to 63 of a would belong to two lent buffers at once.
    EXPECT_EQ(KSX_lendCameraBuffer(s, a.data() + 8, 64, 3, 0), KSERROR_RESOURCE_IN_USE) << "overlaps a lent buffer";
    EXPECT_EQ(KSX_lendCameraBuffer(s, b.data(), b.size(), 4, 0), KSERROR_RESOURCE_IN_USE) << "lent already";

    // One injected image: what goes in, where it has to land, and whether it stays held for the
    // following steps.
    struct Step {
        const char* name;
        uint32_t status, size;
        const uint8_t* lands;  // the lent buffer it lands in; null: one of the stream's own slots
        uint64_t tag;
        bool keep;  // held instead of released
    };
    // The lent buffers queue as a, b. The first image takes a, whose release puts it behind b; the
    // second takes b, so the order is a, b again. The incomplete image leaves the queue alone, the
    // next two are held in a and b, and the last finds none free.
    const Step steps[] = {
        {"first whole image: the first lent buffer", 1, 64, a.data(), 1, false},
        {"the first, released, waits behind the second", 1, 48, b.data(), 2, false},
        {"incomplete: no lent buffer", 2, 64, nullptr, 0, false},
        {"next whole image: the first lent buffer again", 1, 64, a.data(), 1, true},
        {"the first held: the second", 1, 64, b.data(), 2, true},
        {"both held: a slot of the stream's own", 1, 64, nullptr, 0, false},
    };
    uint8_t fill = 0;
    std::vector<void*> held;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        void* data = nullptr;
        const KSCameraImage rec = injectAndReceive(s, st.status, ++fill, st.size, data);
        if (st.lands) {
            EXPECT_EQ(data, st.lands);
            EXPECT_EQ(rec.pData, reinterpret_cast<uint64_t>(st.lands));
            EXPECT_EQ(rec.bufferIndex, KSX_LENT_BUFFER_INDEX);
            EXPECT_EQ(rec.reserved, st.tag);
            EXPECT_EQ(rec.dataSize, st.size);
            // In the second step this means bytes 0 to 47 hold the value 2 and bytes 48 to 63 are
            // zero.
            const auto* bytes = static_cast<const uint8_t*>(data);
            // The image, then cleared up to the stream's image size; past it the lender's own bytes.
            for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], i < st.size ? fill : 0) << "byte " << i;
            // Byte 64 is the first one past the stream's image size. Clearing the whole 80 bytes
            // would overwrite memory the stream has no use for.
            if (st.lands == b.data()) EXPECT_EQ(b[64], 0xEE);
        } else {
            EXPECT_NE(data, a.data());
            EXPECT_NE(data, b.data());
            // The test stream has two slots of its own, with indexes 0 and 1.
            EXPECT_LT(rec.bufferIndex, 2u);
            EXPECT_EQ(rec.reserved, 0u);
        }
        if (st.keep) {
            // The order matters later: the first entry is the image in a and the second the one in
            // b.
            held.push_back(data);
        } else {
            ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
        }
    }

    // Withdrawing: a held buffer only once asked to, and its image stays valid until released.
    EXPECT_EQ(KSX_withdrawCameraBuffer(s, 1, KSX_WITHDRAW_IF_FREE), KSERROR_RESOURCE_IN_USE);
    EXPECT_EQ(KSX_withdrawCameraBuffer(s, 1, 0), KS_OK);
    EXPECT_EQ(KSX_withdrawCameraBuffer(s, 1, 0), KSERROR_NOT_FOUND);
    // Withdrawn is not yet free: until the image in it is released, the memory cannot be lent
    // again under any tag.
    EXPECT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 5, 0), KSERROR_RESOURCE_IN_USE) << "its image is out";
    EXPECT_EQ(KS_releaseCameraImage(s, held[0], 0), KS_OK);
    EXPECT_EQ(KS_releaseCameraImage(s, held[1], 0), KS_OK);  // the second stays lent
    // Both images are back by now, so the same flag that was refused for the first buffer succeeds
    // for the second.
    EXPECT_EQ(KSX_withdrawCameraBuffer(s, 2, KSX_WITHDRAW_IF_FREE), KS_OK);
    EXPECT_EQ(KSX_withdrawCameraBuffer(s, 99, 0), KSERROR_NOT_FOUND);
    // Copies taken after the withdrawal. Four more full images, twice the number of own slots,
    // must leave both vectors byte for byte the same.
    const std::vector<uint8_t> aBefore = a, bBefore = b;
    for (int i = 0; i < 4; ++i) {
        void* data = nullptr;
        injectAndReceive(s, 1, ++fill, 64, data);
        EXPECT_NE(data, a.data());
        EXPECT_NE(data, b.data());
        ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
    }
    EXPECT_EQ(a, aBefore);
    EXPECT_EQ(b, bBefore);
    // Taken back, the memory may be lent again under a new tag.
    EXPECT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 6, 0), KS_OK);
    EXPECT_EQ(KSX_lendCameraBuffer(s, nullptr, 64, 7, 0), KSERROR_MISSING_PARAMETER);
    EXPECT_EQ(KSX_lendCameraBuffer(0x7777, a.data(), 64, 8, 0), KSERROR_INVALID_HANDLE);
}

namespace {

// Collects the block ids of records of kind 2 and ignores the rest. The list has no lock, so the
// records have to arrive on the thread that injects or withdraws.
KSError keepUnbuffered(void* args, void* context) {
    const auto* r = static_cast<const KSStreamRecord*>(context);
    if (r->kind == 2) static_cast<std::vector<uint64_t>*>(args)->push_back(r->blockId);
    return KS_OK;
}

}  // namespace

// A consumer slower than the stream: a whole image still waits in a lent buffer,
// not yet received, when its owner takes the buffer back and reuses the memory at
// once. The image is then handed out from one of the stream's own slots in its
// place, or, with none free, told lost; never from the owner's memory.
TEST_F(Kit, WithdrawingMovesAnImageNotYetReceivedOutOfTheLentBuffer) {
    struct Case {
        const char* name;
        bool ownSlotsHeld;
    };
    // Both rounds build a new stream and queue the same two images. They differ only in whether
    // the withdrawal finds a slot to move block 7 into.
    for (const Case c : {Case{"a slot of the stream's own is free", false}, Case{"every own slot is held", true}}) {
        SCOPED_TRACE(c.name);
        KSHandle s = 0, cb = 0;
        ASSERT_EQ(KSX_createTestStream(&s, 1, 64), KS_OK);  // two slots
        std::vector<uint64_t> unbuffered;
        ASSERT_EQ(KS_createCallBack(&cb, keepUnbuffered, &unbuffered, 12, 0), KS_OK);
        ASSERT_EQ(KS_installCameraHandler(s, KS_CAMERA_EVENT_STREAM_RECORD, cb, 0), KS_OK);
        std::vector<uint8_t> a(64, 0xEE);
        ASSERT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 1, 0), KS_OK);
        std::vector<void*> held;
        // The condition ends the loop at once when the slots should stay free. The fillers have
        // status 2, because whole images would go to the lent buffer and leave the slots empty.
        for (int i = 0; c.ownSlotsHeld && i < 2; ++i) {
            void* data = nullptr;
            injectAndReceive(s, 2, 0, 64, data);
            held.push_back(data);
        }
        // Block 7 lands in the lent buffer; block 8, incomplete, queues behind it in a
        // slot of the stream's own, if one is free.
        std::vector<uint8_t> px(64, 7);
        KSCameraImage im{};
        im.status = 1;
        im.blockId = 7;
        ASSERT_EQ(KSX_injectCameraImage(s, &im, px.data(), 64), KS_OK);
        im.status = 2;
        im.blockId = 8;
        // With both own slots held, an incomplete image has nowhere to go, as it may not use a
        // lent buffer. It is refused here and becomes the first entry in unbuffered.
        EXPECT_EQ(KSX_injectCameraImage(s, &im, px.data(), 64), c.ownSlotsHeld ? KSERROR_NO_FREE_BUFFER : KS_OK);

        ASSERT_EQ(KSX_withdrawCameraBuffer(s, 1, 0), KS_OK);
        // Overwrites the memory at once, as an owner might. A record still pointing there would
        // now show 0xA5 where the image had 7.
        std::fill(a.begin(), a.end(), 0xA5);
        EXPECT_EQ(KSX_lendCameraBuffer(s, a.data(), a.size(), 2, 0), KS_OK) << "the memory is the owner's again";
        EXPECT_EQ(KSX_withdrawCameraBuffer(s, 2, 0), KS_OK);

        void* data = nullptr;
        KSCameraImage rec{};
        if (c.ownSlotsHeld) {
            // Block 8 was lost when it was injected and block 7 only at the withdrawal, hence the
            // order 8, 7.
            EXPECT_EQ(unbuffered, (std::vector<uint64_t>{8, 7}));
        } else {
            EXPECT_EQ(unbuffered, std::vector<uint64_t>{});
            ASSERT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KS_OK);
            EXPECT_EQ(rec.blockId, 7u);
            EXPECT_NE(data, a.data());
            // The record has to follow the move: new address, an own slot's index, and no tag of
            // the buffer it came from.
            EXPECT_EQ(rec.pData, reinterpret_cast<uint64_t>(data));
            EXPECT_LT(rec.bufferIndex, 2u);
            EXPECT_EQ(rec.reserved, 0u);
            EXPECT_EQ(rec.dataSize, 64u);
            const auto* bytes = static_cast<const uint8_t*>(data);
            // All 64 bytes must still be 7, so the pixels were copied before the withdrawal
            // returned.
            EXPECT_EQ(std::count(bytes, bytes + 64, 7), 64);
            ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
            ASSERT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KS_OK);
            EXPECT_EQ(rec.blockId, 8u) << "the moved image kept its place";
            ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
        }
        // Nothing may be left over in either round. With the slots held, block 7 was reported lost
        // and so must not turn up here as well.
        EXPECT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KSERROR_NO_IMAGE);
        for (void* h : held) EXPECT_EQ(KS_releaseCameraImage(s, h, 0), KS_OK);
        EXPECT_EQ(KS_closeCameraStream(s, 0), KS_OK);
        // The stream is closed first, so the callback is no longer in use as a handler when it is
        // removed.
        EXPECT_EQ(KS_removeCallBack(cb), KS_OK);
    }
}

namespace {

// Shared by both handlers and the test. ownUninstall starts at 1 so that a handler that never ran
// does not look like success.
struct ImageHandlerState {
    KSHandle stream = 0;
    std::atomic<bool> inside{false}, release{false}, uninstallReturned{false};
    std::atomic<bool> returnedWhileInside{false};
    KSError ownUninstall = 1;
};
// Holds the injecting thread until released, then notes whether the uninstall had returned in the
// meantime. The check comes before inside is cleared, while the handler is certainly still
// running. It does not receive the image, which stays queued for the test.
KSError blockingImageHandler(void* args, void*) {
    auto* s = static_cast<ImageHandlerState*>(args);
    s->inside = true;
    while (!s->release) std::this_thread::sleep_for(1ms);
    if (s->uninstallReturned) s->returnedWhileInside = true;
    s->inside = false;
    return KS_OK;
}
// Takes the handler away from within its own call, where waiting for the call to end would never
// finish.
KSError uninstallingImageHandler(void* args, void*) {
    auto* s = static_cast<ImageHandlerState*>(args);
    s->ownUninstall = KS_installCameraHandler(s->stream, KS_CAMERA_EVENT_IMAGE, KS_INVALID_HANDLE, 0);
    return KS_OK;
}

}  // namespace

// Taking a stream's handler away waits for a call of it running on another thread, so a
// tear-down after it never frees what the running handler still reads; from the
// handler's own thread it returns at once.
TEST_F(Kit, TakingAnImageHandlerAwayWaitsForItsRunningCall) {
    ImageHandlerState st;
    KSHandle s = 0, cb = 0;
    ASSERT_EQ(KSX_createTestStream(&s, 1, 64), KS_OK);
    // Stored before any handler is installed, because the second handler uses it to uninstall
    // itself.
    st.stream = s;
    ASSERT_EQ(KS_createCallBack(&cb, blockingImageHandler, &st, 12, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(s, KS_CAMERA_EVENT_IMAGE, cb, 0), KS_OK);
    std::vector<uint8_t> px(64, 3);
    KSCameraImage im{};
    im.status = 1;
    // The injection calls the handler and returns only after it. On the test's own thread it would
    // block before the uninstall could be tried.
    auto injected = std::async(std::launch::async, [&] { return KSX_injectCameraImage(s, &im, px.data(), 64); });
    // The uninstall has something to wait for only once the handler is inside, so the test allows
    // about 5 s for that.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 5000 && !st.inside; ++i) std::this_thread::sleep_for(1ms);
        return st.inside.load();
    }());
    brindle::testthreads::ThreadId uninstalling;
    auto uninstall = std::async(std::launch::async, [&] {
        uninstalling.take();
        const KSError r = KS_installCameraHandler(s, KS_CAMERA_EVENT_IMAGE, KS_INVALID_HANDLE, 0);
        // Set straight after the uninstall returns, so the running handler can see an early return
        // for itself.
        st.uninstallReturned = true;
        return r;
    });
    // Comes back as well if the uninstall has already returned. The next line then names the
    // fault.
    ASSERT_TRUE(brindle::testthreads::waitUntilBlockedOrReady(uninstalling, uninstall));
    EXPECT_EQ(uninstall.wait_for(0s), std::future_status::timeout) << "the uninstall must wait for the handler";
    st.release = true;
    ASSERT_EQ(uninstall.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(uninstall.get(), KS_OK);
    // Checked after the uninstall has finished; a flag raised here means its return overlapped the
    // handler's call.
    EXPECT_FALSE(st.returnedWhileInside) << "the uninstall returned while the handler still ran";
    ASSERT_EQ(injected.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(injected.get(), KS_OK);
    void* data = nullptr;
    KSCameraImage rec{};
    // The blocking handler left the image in the queue. Receiving and releasing it gives the slot
    // back before the second half uses the same stream.
    ASSERT_EQ(KS_recvCameraImage(s, &data, &rec, 0), KS_OK);
    ASSERT_EQ(KS_releaseCameraImage(s, data, 0), KS_OK);
    EXPECT_EQ(KS_removeCallBack(cb), KS_OK);

    // A handler that takes itself away does not wait for itself.
    ASSERT_EQ(KS_createCallBack(&cb, uninstallingImageHandler, &st, 12, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(s, KS_CAMERA_EVENT_IMAGE, cb, 0), KS_OK);
    auto own = std::async(std::launch::async, [&] { return KSX_injectCameraImage(s, &im, px.data(), 64); });
    // A handler waiting for itself would keep the injection from returning, which this limit turns
    // into a failed check.
    ASSERT_EQ(own.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(own.get(), KS_OK);
    EXPECT_EQ(st.ownUninstall, KS_OK);
    // The second image was never received, and closing the stream has to succeed with it still
    // queued.
    EXPECT_EQ(KS_closeCameraStream(s, 0), KS_OK);
    EXPECT_EQ(KS_removeCallBack(cb), KS_OK);
}
