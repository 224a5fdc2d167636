/*
 * Runs a function on a named thread that has its own run loop, and lets others cancel it, join it
 * or wait for its end. start() blocks until threadMain() has published the loop in the shared
 * State. threadMain() then runs the body, ends the loop and only then sets `finished`, which
 * waitForEnd() waits for. Cancelling just sets a flag that the body has to poll.
 */
#include "platform/runloop/Thread.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/CrashReporter.h"
#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/ThreadLoops.h"

namespace zuvo::platform {
namespace {

constexpr const char* kTag = "Thread";

// The kernel keeps 15 bytes of a thread name; cut at a character boundary of the UTF-8 text.
std::string kernelThreadName(const std::string& name) {
  if (name.size() <= 15) return name;
  // Tests the first byte left out. With 14 ASCII letters and a two-byte character, name[15] is a
  // continuation byte, so the cut moves to 14 and the whole character goes.
  std::size_t cut = 15;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

thread_local Thread* tCurrentThread = nullptr;

}  // namespace

struct Thread::State {
  State(std::string n, bool d) : name(std::move(n)), detached(d) {}

  const std::string name;
  const bool detached;
  std::atomic<bool> cancelled{false};

  // Guards loopReady, finished, loop and thread; the const fields and the atomic flag are read
  // without it.
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool loopReady = false;
  bool finished = false;
  std::shared_ptr<RunLoop> loop;
  std::thread thread;

  // Serialises join() calls.
  std::mutex joinMutex;
};

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<Thread> Thread::start(std::string name, std::function<void()> body, bool detached) {
  auto state = std::make_shared<State>(std::move(name), detached);
  std::shared_ptr<Thread> handle(new Thread(state));
  // Held until the wait below releases it, so the body cannot run before `thread` is assigned and,
  // if asked, detached.
  std::unique_lock l(state->mutex);
  try {
    // The closure owns a handle, so the Thread outlives its body even if the caller drops theirs,
    // and tCurrentThread can be a raw pointer.
    state->thread = std::thread([handle, body = std::move(body)]() mutable { threadMain(handle, std::move(body)); });
  } catch (const std::system_error& e) {
    logError(kTag, "cannot start thread " + state->name + ": " + e.what());
    // No thread will set this later; without it waitForEnd() would wait out its whole timeout.
    state->finished = true;
    return handle;
  }
  if (detached) state->thread.detach();
  // The thread's run loop exists before start() returns, so runLoop() can be used at once.
  state->cv.wait(l, [&] { return state->loopReady; });
  return handle;
}

void Thread::threadMain(const std::shared_ptr<Thread>& self, std::function<void()> body) {
  State& st = *self->state_;
  CrashReporter::prepareThread();
  pthread_setname_np(pthread_self(), kernelThreadName(st.name).c_str());
  tCurrentThread = self.get();
  {
    auto loop = RunLoop::currentPtr();
    std::lock_guard l(st.mutex);
    st.loop = std::move(loop);
    st.loopReady = true;
  }
  st.cv.notify_all();
  try {
    if (body) body();
  } catch (const std::exception& e) {
    logError(kTag, "thread " + st.name + " ended by an exception: " + e.what());
  } catch (...) {
    logError(kTag, "thread " + st.name + " ended by an unknown exception");
  }
  // The body's captures and the loop's pending work go before the end is reported, so a waiter
  // that saw the end may free what they used.
  body = nullptr;
  endCurrentThreadLoop();
  // Cleared last, so destructors of the captures can still call current().
  tCurrentThread = nullptr;
  {
    std::lock_guard l(st.mutex);
    st.finished = true;
  }
  st.cv.notify_all();
}

std::shared_ptr<Thread> Thread::current() { return tCurrentThread ? tCurrentThread->shared_from_this() : nullptr; }

bool Thread::currentIsCancelled() { return tCurrentThread && tCurrentThread->isCancelled(); }

const std::string& Thread::name() const { return state_->name; }

void Thread::cancel() { state_->cancelled.store(true, std::memory_order_release); }

bool Thread::isCancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

bool Thread::isFinished() const {
  std::lock_guard l(state_->mutex);
  return state_->finished;
}

bool Thread::isDetached() const { return state_->detached; }

void Thread::join() {
  if (state_->detached) return;
  std::lock_guard j(state_->joinMutex);
  std::thread t;
  {
    std::lock_guard l(state_->mutex);
    if (state_->thread.get_id() == std::this_thread::get_id()) {
      logError(kTag, "thread " + state_->name + " cannot join itself");
      return;
    }
    // Leaves an empty std::thread behind, so a later join() finds nothing to do. The state mutex
    // is released before the blocking join because threadMain() needs it to set `finished`.
    t = std::move(state_->thread);
  }
  if (t.joinable()) t.join();
}

bool Thread::waitForEnd(double seconds) {
  Clock& clock = currentClock();
  // Negative seconds count as 0: the deadline is now.
  const double deadline = clock.monotonic() + (seconds > 0 ? seconds : 0);
  std::unique_lock l(state_->mutex);
  return clock.waitUntil(l, state_->cv, deadline, [&] { return state_->finished; });
}

std::shared_ptr<RunLoop> Thread::runLoop() const {
  std::lock_guard l(state_->mutex);
  return state_->loop;
}

Thread::~Thread() {
  // The last handle of a joinable thread: join it when its body is over, else let it run on.
  std::thread t;
  bool finished;
  {
    std::lock_guard l(state_->mutex);
    t = std::move(state_->thread);
    finished = state_->finished;
  }
  if (!t.joinable()) return;
  // The last handle may be the closure's, dropped on the thread itself, which cannot join itself.
  // Destroying a joinable std::thread would call std::terminate, hence the detach.
  if (finished && t.get_id() != std::this_thread::get_id()) {
    t.join();
  } else {
    t.detach();
  }
}

}  // namespace zuvo::platform
