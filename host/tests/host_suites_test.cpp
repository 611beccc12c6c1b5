// The host's suites as a plug-in sees them.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>

#include "../src/Properties.h"
#include "TestSupport.h"

namespace morvanta::host {
namespace {

// Calls the host's suites through the same C function tables a plug-in gets and checks each status
// and value that comes back. Tests fetch a table by name and version from a Host of their own, so
// keys, mutexes and messages do not carry over from one test to the next. The parameter test
// starts from testing::Sample instead, because parameters exist only once an effect has been
// loaded, described and instantiated. The last test leaves the suites and checks what open_bundle
// refuses.
template <class T>
const T* suite(const Host& host, const char* name, int version) {
  // fetchSuite returns an untyped pointer, so nothing checks the cast: T has to be the struct that
  // belongs to this name and version. Tests that only ask whether a suite exists use void.
  return static_cast<const T*>(host.ofx_host()->fetchSuite(host.ofx_host()->host, name, version));
}

TEST(HostSuites, FetchSuiteKnowsItsSuitesAndVersions) {
  Host host;
  EXPECT_NE(suite<void>(host, kOfxPropertySuite, 1), nullptr);
  EXPECT_NE(suite<void>(host, kOfxParameterSuite, 1), nullptr);
  EXPECT_NE(suite<void>(host, kOfxImageEffectSuite, 1), nullptr);
  EXPECT_NE(suite<void>(host, kOfxMemorySuite, 1), nullptr);
  EXPECT_NE(suite<void>(host, kOfxMultiThreadSuite, 1), nullptr);
  // One table serves both versions, which works because the version 2 struct begins with the
  // version 1 member.
  EXPECT_EQ(suite<void>(host, kOfxMessageSuite, 1), suite<void>(host, kOfxMessageSuite, 2));
  EXPECT_EQ(suite<void>(host, kOfxPropertySuite, 2), nullptr);
  EXPECT_EQ(suite<void>(host, "OfxNoSuchSuite", 1), nullptr);
}

TEST(HostSuites, PropertySuiteAnswersLikeAStrictHost) {
  Host host;
  const auto* ps = suite<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
  PropSet set;
  set.define_int("ints", {1, 2});
  set.define_string("text", {"a"});
  // The third argument makes the value fixed: the later propSetString on it must answer
  // kOfxStatErrValue, while "text", defined without it, accepts a new value.
  set.define_string("fixed", {"x"}, true);
  OfxPropertySetHandle h = set.handle();
  int i = 0;
  char* str = nullptr;
  double d = 0;
  int dim = 0;
  EXPECT_EQ(ps->propGetInt(h, "missing", 0, &i), kOfxStatErrUnknown);
  EXPECT_EQ(ps->propSetInt(h, "missing", 0, 1), kOfxStatErrUnknown);
  EXPECT_EQ(ps->propGetDouble(h, "ints", 0, &d), kOfxStatErrUnknown);  // wrong type
  EXPECT_EQ(ps->propSetString(h, "ints", 0, "1"), kOfxStatErrUnknown);
  EXPECT_EQ(ps->propGetInt(h, "ints", 2, &i), kOfxStatErrBadIndex);
  // "ints" holds two values, so index 3 would leave a gap at index 2 and is refused; index 2 on
  // the next line only appends.
  EXPECT_EQ(ps->propSetInt(h, "ints", 3, 9), kOfxStatErrBadIndex);
  EXPECT_EQ(ps->propSetInt(h, "ints", 2, 9), kOfxStatOK);  // index == dimension extends
  EXPECT_EQ(ps->propGetDimension(h, "ints", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 3);
  EXPECT_EQ(ps->propSetString(h, "fixed", 0, "y"), kOfxStatErrValue);
  EXPECT_EQ(ps->propSetString(h, "text", 0, "b"), kOfxStatOK);
  EXPECT_EQ(ps->propGetString(h, "text", 0, &str), kOfxStatOK);
  EXPECT_STREQ(str, "b");
  // Reset goes back to the values given at definition, {1, 2}, so the appended third value
  // disappears as well and the dimension drops from 3 to 2.
  EXPECT_EQ(ps->propReset(h, "ints"), kOfxStatOK);
  EXPECT_EQ(ps->propGetDimension(h, "ints", &dim), kOfxStatOK);
  EXPECT_EQ(dim, 2);
  int two[2] = {0, 0};
  EXPECT_EQ(ps->propGetIntN(h, "ints", 2, two), kOfxStatOK);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(ps->propGetIntN(h, "ints", 3, two), kOfxStatErrBadIndex);
  EXPECT_EQ(ps->propGetInt(nullptr, "ints", 0, &i), kOfxStatErrBadHandle);
  // Action arguments are open: the plug-in may add what it answers.
  PropSet out;
  // On an open set, setting an undefined name creates it; on the closed set above, the same kind
  // of call answered kOfxStatErrUnknown.
  out.open = true;
  EXPECT_EQ(ps->propSetString(out.handle(), "OfxImageClipPropComponents_Source", 0, kOfxImageComponentRGBA),
            kOfxStatOK);
}

TEST(HostSuites, ParameterKeysAndChoices) {
  testing::Sample s;
  // Sample leaves the instance null when the load fails, and everything below dereferences it.
  ASSERT_TRUE(s.instance);
  const auto* es = suite<OfxImageEffectSuiteV1>(s.host, kOfxImageEffectSuite, 1);
  const auto* pa = suite<OfxParameterSuiteV1>(s.host, kOfxParameterSuite, 1);
  OfxParamSetHandle set = nullptr;
  ASSERT_EQ(es->getParamSet(s.instance->handle(), &set), kOfxStatOK);
  OfxParamHandle gain = nullptr, channel = nullptr, mode = nullptr, steps = nullptr;
  ASSERT_EQ(pa->paramGetHandle(set, "gain", &gain, nullptr), kOfxStatOK);
  ASSERT_EQ(pa->paramGetHandle(set, "channel", &channel, nullptr), kOfxStatOK);
  ASSERT_EQ(pa->paramGetHandle(set, "mode", &mode, nullptr), kOfxStatOK);
  ASSERT_EQ(pa->paramGetHandle(set, "steps", &steps, nullptr), kOfxStatOK);
  // The failed lookup is given gain itself, which later calls go on using, so a miss must leave
  // the caller's handle untouched.
  EXPECT_EQ(pa->paramGetHandle(set, "nope", &gain, nullptr), kOfxStatErrUnknown);
  EXPECT_EQ(pa->paramDefine(set, kOfxParamTypeDouble, "late", nullptr), kOfxStatErrUnsupported);

  // The keys are set out of time order on purpose: indexes follow time, so the key at 10 ends up
  // as index 1. The value travels through C varargs, so its literal must have the parameter's own
  // type, 3.0 for a double and a plain 3 for an integer.
  ASSERT_EQ(pa->paramSetValueAtTime(gain, 10.0, 3.0), kOfxStatOK);
  ASSERT_EQ(pa->paramSetValueAtTime(gain, 0.0, 1.0), kOfxStatOK);
  unsigned n = 0;
  EXPECT_EQ(pa->paramGetNumKeys(gain, &n), kOfxStatOK);
  EXPECT_EQ(n, 2u);
  OfxTime t = -1;
  EXPECT_EQ(pa->paramGetKeyTime(gain, 1, &t), kOfxStatOK);
  EXPECT_EQ(t, 10.0);
  EXPECT_EQ(pa->paramGetKeyTime(gain, 2, &t), kOfxStatErrBadIndex);
  int index = 7;
  // The direction picks the key: 1 takes the next one after the time, -1 the one before it, and 0
  // wants an exact hit. A miss fails and also sets the index to -1.
  EXPECT_EQ(pa->paramGetKeyIndex(gain, 5.0, 1, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(pa->paramGetKeyIndex(gain, 5.0, -1, &index), kOfxStatOK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(pa->paramGetKeyIndex(gain, 5.0, 0, &index), kOfxStatFailed);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(pa->paramGetKeyIndex(gain, 10.0, 0, &index), kOfxStatOK);
  EXPECT_EQ(index, 1);
  double v = 0;
  // The curve runs straight from 1 at time 0 to 3 at time 10, so time 2.5 gives 1 + 2 * 0.25 =
  // 1.5. After the last key its value holds.
  EXPECT_EQ(pa->paramGetValueAtTime(gain, 2.5, &v), kOfxStatOK);
  EXPECT_DOUBLE_EQ(v, 1.5);
  EXPECT_EQ(pa->paramGetValueAtTime(gain, 20.0, &v), kOfxStatOK);
  EXPECT_DOUBLE_EQ(v, 3.0);
  EXPECT_EQ(pa->paramGetDerivative(gain, 5.0, &v), kOfxStatOK);
  EXPECT_NEAR(v, 0.2, 1e-9);
  // The mean value between the keys is 2, and over 10 units of time that makes 20.
  EXPECT_EQ(pa->paramGetIntegral(gain, 0.0, 10.0, &v), kOfxStatOK);
  EXPECT_NEAR(v, 20.0, 1e-9);
  // Keys are deleted by time, not by value: 3.0 is the value of a key, but no key sits at that
  // time.
  EXPECT_EQ(pa->paramDeleteKey(gain, 3.0), kOfxStatErrBadIndex);
  EXPECT_EQ(pa->paramDeleteKey(gain, 10.0), kOfxStatOK);
  EXPECT_EQ(pa->paramDeleteAllKeys(gain), kOfxStatOK);
  EXPECT_EQ(pa->paramGetNumKeys(gain, &n), kOfxStatOK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(pa->paramGetValue(gain, &v), kOfxStatOK);
  EXPECT_DOUBLE_EQ(v, 1.0);

  // Integers interpolate and round.
  ASSERT_EQ(pa->paramSetValueAtTime(steps, 0.0, 0), kOfxStatOK);
  // Halfway between 0 and 3 lies 1.5, which must round to 2; truncation would give 1.
  ASSERT_EQ(pa->paramSetValueAtTime(steps, 4.0, 3), kOfxStatOK);
  int iv = 0;
  EXPECT_EQ(pa->paramGetValueAtTime(steps, 2.0, &iv), kOfxStatOK);
  EXPECT_EQ(iv, 2);

  EXPECT_EQ(pa->paramSetValue(channel, 4), kOfxStatErrValue);
  EXPECT_EQ(pa->paramSetValue(channel, 3), kOfxStatOK);
  EXPECT_EQ(pa->paramSetValue(mode, "subtract"), kOfxStatErrValue);
  EXPECT_EQ(pa->paramSetValue(mode, "add"), kOfxStatOK);
  char* text = nullptr;
  EXPECT_EQ(pa->paramGetValue(mode, &text), kOfxStatOK);
  EXPECT_STREQ(text, "add");
}

TEST(HostSuites, MultiThreadSuiteSpawnsIndexesAndRefusesNesting) {
  Host host;
  const auto* mt = suite<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  // The lambda below must convert to a plain C function pointer and so cannot capture; everything
  // it needs, the suite included, reaches it through the void pointer.
  struct Seen {
    std::mutex m;
    std::set<unsigned> indices;
    std::atomic<int> spawned{0};
    std::atomic<int> nested{0};
    const OfxMultiThreadSuiteV1* mt;
  } seen;
  seen.mt = mt;
  auto fn = [](unsigned index, unsigned max, void* arg) {
    auto* s = static_cast<Seen*>(arg);
    // A start value outside 0 to 3 makes a multiThreadIndex that writes nothing show up as a
    // mismatch.
    unsigned reported = 99;
    s->mt->multiThreadIndex(&reported);
    std::lock_guard<std::mutex> lock(s->m);
    if (reported == index && max == 4) s->indices.insert(index);
    s->spawned += s->mt->multiThreadIsSpawnedThread();
    // The nested call is refused with kOfxStatErrExists while the lock is held; the inner function
    // is empty and never takes that lock.
    if (s->mt->multiThread([](unsigned, unsigned, void*) {}, 2, nullptr) == kOfxStatErrExists) ++s->nested;
  };
  EXPECT_EQ(mt->multiThread(fn, 4, &seen), kOfxStatOK);
  EXPECT_EQ(seen.indices, (std::set<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(seen.spawned.load(), 4);
  EXPECT_EQ(seen.nested.load(), 4);
  EXPECT_EQ(mt->multiThreadIsSpawnedThread(), 0);
  unsigned index = 5;
  EXPECT_EQ(mt->multiThreadIndex(&index), kOfxStatOK);
  EXPECT_EQ(index, 0u);

  OfxMutexHandle m = nullptr;
  // A lock count of 1 creates the mutex already locked by this thread, so an attempt from another
  // thread must fail until it is unlocked here.
  ASSERT_EQ(mt->mutexCreate(&m, 1), kOfxStatOK);
  OfxStatus other = kOfxStatOK;
  std::thread([&] { other = mt->mutexTryLock(m); }).join();
  EXPECT_EQ(other, kOfxStatFailed);
  EXPECT_EQ(mt->mutexUnLock(m), kOfxStatOK);
  std::thread([&] {
    other = mt->mutexTryLock(m);
    // The thread that took the lock gives it back, so mutexDestroy below meets an unlocked mutex.
    if (other == kOfxStatOK) mt->mutexUnLock(m);
  }).join();
  EXPECT_EQ(other, kOfxStatOK);
  EXPECT_EQ(mt->mutexDestroy(m), kOfxStatOK);
}

// A render node's CPU set narrows the mask; the CPUs the suite offers follow it.
TEST(HostSuites, MultiThreadSuiteCountsTheCpusOfTheAffinityMask) {
  Host host;
  const auto* mt = suite<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
  int kept = 0;
  unsigned reported = 0;
  // On a thread of its own, whose mask alone is narrowed.
  std::thread([&] {
    cpu_set_t all, two;
    CPU_ZERO(&two);
    // Returning here leaves kept at 0, and a failed sched_setaffinity sets it to -1; either way
    // the ASSERT_GT after the join reports it.
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    // Takes the first two CPUs this thread may use. With just one available, kept is 1 and the
    // comparison still holds.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    if (sched_setaffinity(0, sizeof two, &two) != 0) kept = -1;
    mt->multiThreadNumCPUs(&reported);
  }).join();
  ASSERT_GT(kept, 0);
  EXPECT_EQ(unsigned(kept), reported);
}

TEST(HostSuites, MemoryIsAlignedAndImageMemoryLocksNest) {
  Host host;
  const auto* mem = suite<OfxMemorySuiteV1>(host, kOfxMemorySuite, 1);
  const auto* es = suite<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
  for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(4096)}) {
    void* p = nullptr;
    ASSERT_EQ(mem->memoryAlloc(nullptr, n, &p), kOfxStatOK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(mem->memoryFree(p), kOfxStatOK);
  }
  OfxImageMemoryHandle h = nullptr;
  ASSERT_EQ(es->imageMemoryAlloc(nullptr, 100, &h), kOfxStatOK);
  void *a = nullptr, *b = nullptr;
  // Both locks must give the same address, and each is matched by an unlock of its own before the
  // memory is freed.
  EXPECT_EQ(es->imageMemoryLock(h, &a), kOfxStatOK);
  EXPECT_EQ(es->imageMemoryLock(h, &b), kOfxStatOK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(es->imageMemoryUnlock(h), kOfxStatOK);
  EXPECT_EQ(es->imageMemoryUnlock(h), kOfxStatOK);
  EXPECT_EQ(es->imageMemoryFree(h), kOfxStatOK);

  // A size that cannot be rounded up to the alignment is refused, not wrapped round to a tiny block.
  void* huge = nullptr;
  EXPECT_EQ(mem->memoryAlloc(nullptr, SIZE_MAX, &huge), kOfxStatErrMemory);
  EXPECT_EQ(huge, nullptr);
  // The largest multiple of 16 that size_t holds is SIZE_MAX - 15, so this size cannot be rounded
  // up either.
  EXPECT_EQ(es->imageMemoryAlloc(nullptr, SIZE_MAX - 3, &h), kOfxStatErrMemory);
}

TEST(HostSuites, MessagesAreFormattedAndQuestionsAnsweredNo) {
  Host host;
  const auto* ms = suite<OfxMessageSuiteV2>(host, kOfxMessageSuite, 2);
  EXPECT_EQ(ms->message(nullptr, kOfxMessageError, "id", "%s=%d", "x", 3), kOfxStatOK);
  // A question gets the reply no instead of kOfxStatOK, and a null id is accepted.
  EXPECT_EQ(ms->message(nullptr, kOfxMessageQuestion, nullptr, "%s", "sure?"), kOfxStatReplyNo);
  EXPECT_EQ(ms->setPersistentMessage(nullptr, kOfxMessageWarning, "p", "%s", "kept"), kOfxStatOK);
  // Messages are kept in call order, the persistent one among them; the size is asserted first
  // because the lines below index up to 2.
  ASSERT_EQ(host.messages().size(), 3u);
  EXPECT_EQ(host.messages()[0].text, "x=3");
  EXPECT_EQ(host.messages()[0].id, "id");
  EXPECT_TRUE(host.messages()[2].persistent);
}

TEST(HostBundles, MissingOrBrokenBundlesAreRefused) {
  Host host;
  EXPECT_THROW(host.open_bundle("/nonexistent/Thing.ofx.bundle"), HostError);
  EXPECT_THROW(host.open_bundle(testing::env("MORVANTA_NO_ENTRY_BUNDLE")), HostError);
  std::string scratch = testing::env("MORVANTA_TEST_SCRATCH");
  EXPECT_THROW(host.open_bundle(scratch.empty() ? "/tmp" : scratch), HostError);  // a folder, not a bundle
  // A refused bundle must not leave any plug-in registered behind it.
  EXPECT_EQ(host.plugin_count(), 0u);
}

}  // namespace
}  // namespace morvanta::host
