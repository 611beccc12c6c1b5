#ifndef _ofxsMultiThread_h_
#define _ofxsMultiThread_h_

#include "ofxsCore.h"

namespace OFX {
namespace MultiThread {

// Runs multiThreadFunction on the host's threads. Without a thread suite it runs on the caller's
// thread. An exception thrown on a worker is raised again on the caller once all threads are done.
class Processor {
 public:
  Processor(void);
  virtual ~Processor();
  virtual void multiThreadFunction(unsigned int threadIndex, unsigned int threadMax) = 0;
  virtual void multiThread(unsigned int nCPUs = 0);
};

unsigned int getNumCPUs(void);
unsigned int getThreadIndex(void);
bool isSpawnedThread(void);

// A host mutex; a host that hands out a null mutex gets no locking.
class Mutex {
 protected:
  OfxMutexHandle _handle;

 public:
  explicit Mutex(int lockCount = 0);
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  virtual ~Mutex(void);
  void lock();
  void unlock();
  bool tryLock();
};

class AutoMutex {
 protected:
  Mutex& _mutex;

 public:
  explicit AutoMutex(Mutex& m) : _mutex(m) { _mutex.lock(); }
  ~AutoMutex() { _mutex.unlock(); }
};

}  // namespace MultiThread
}  // namespace OFX

#endif
