/*
 * Runs a Processor's work on the host's threads through the OFX thread suite, and wraps the
 * suite's mutex. multiThread hands the host threadFunction and a Call on its own stack;
 * threadFunction runs multiThreadFunction and keeps the first exception in the Call, which
 * multiThread rethrows on the calling thread. Without a suite the work runs as one piece and a
 * Mutex does nothing.
 */
#include "ofxsMultiThread.h"

#include <exception>
#include <mutex>

namespace OFX {
namespace MultiThread {

namespace {
struct Call {
  Processor* processor;
  std::mutex mutex;
  std::exception_ptr error;
};

void threadFunction(unsigned int threadIndex, unsigned int threadMax, void* arg) {
  auto* call = static_cast<Call*>(arg);
  // Exceptions must not cross the host's C frames.
  try {
    call->processor->multiThreadFunction(threadIndex, threadMax);
  } catch (...) {
    std::lock_guard<std::mutex> lock(call->mutex);
    // The first failure wins; later ones are dropped, since only one can be rethrown.
    if (!call->error) call->error = std::current_exception();
  }
}
}  // namespace

Processor::Processor(void) {}
Processor::~Processor() {}

void Processor::multiThread(unsigned int nCPUs) {
  if (nCPUs == 0) nCPUs = getNumCPUs();
  Call call{this, {}, nullptr};
  if (nCPUs <= 1 || !Private::gThreadSuite) {
    threadFunction(0, 1, &call);
  } else {
    // A host that refuses (a nested call, say) gets the work done on the calling thread.
    if (Private::gThreadSuite->multiThread(threadFunction, nCPUs, &call) != kOfxStatOK) threadFunction(0, 1, &call);
  }
  // The suite's multiThread returns only after its threads have finished, so error can be read
  // without the mutex.
  if (call.error) std::rethrow_exception(call.error);
}

unsigned int getNumCPUs(void) {
  unsigned int n = 1;
  if (Private::gThreadSuite && Private::gThreadSuite->multiThreadNumCPUs(&n) != kOfxStatOK) n = 1;
  return n == 0 ? 1 : n;
}

unsigned int getThreadIndex(void) {
  unsigned int n = 0;
  if (Private::gThreadSuite && Private::gThreadSuite->multiThreadIndex(&n) != kOfxStatOK) n = 0;
  return n;
}

bool isSpawnedThread(void) {
  return Private::gThreadSuite && Private::gThreadSuite->multiThreadIsSpawnedThread() != 0;
}

Mutex::Mutex(int lockCount) : _handle(nullptr) {
  if (Private::gThreadSuite) throwSuiteStatusException(Private::gThreadSuite->mutexCreate(&_handle, lockCount));
}
Mutex::~Mutex(void) {
  if (Private::gThreadSuite && _handle) Private::gThreadSuite->mutexDestroy(_handle);
}
void Mutex::lock() {
  if (Private::gThreadSuite && _handle) throwSuiteStatusException(Private::gThreadSuite->mutexLock(_handle));
}
void Mutex::unlock() {
  if (Private::gThreadSuite && _handle) throwSuiteStatusException(Private::gThreadSuite->mutexUnLock(_handle));
}
bool Mutex::tryLock() {
  // With nothing to lock the attempt counts as a success, in step with lock(), which then does
  // nothing.
  if (!Private::gThreadSuite || !_handle) return true;
  return Private::gThreadSuite->mutexTryLock(_handle) == kOfxStatOK;
}

}  // namespace MultiThread
}  // namespace OFX
