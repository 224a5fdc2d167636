/*
 * Keeps one process-wide table of running animations and a bounded history of started ones.
 * start() gives out an id, stores a record and arms a one-shot timer on the main run loop; when it
 * fires, end() takes the entry out, marks the history and calls the completion. animate() and the
 * outermost commitAnimations() both lead into start(), with the delay added to the duration.
 * Nothing here locks the shared state.
 */
#include "platform/ui/Animator.h"

#include <deque>
#include <map>
#include <memory>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::platform::ui {
namespace {

// The record is a copy separate from the one in the history, and only the history copy gets its
// finished flag set by end().
struct Running {
  AnimationRecord record;
  Animator::Completion onEnd;
  std::shared_ptr<Timer> timer;
};

struct State {
  bool enabled = true;
  // Ids begin at 1 because start() returns 0 for an animation that completed at once.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Running> running;  // id order is start order
  std::deque<AnimationRecord> history;
  // begin / commit
  int depth = 0;
  std::string pendingName;
  double pendingDuration = 0.2;
  double pendingDelay = 0;
  Animator::Completion pendingDidStop;
};

// Never destroyed: completions hold screens and timers, which must not be torn down in static
// destruction order at exit.
State& state() {
  static State* s = new State;
  return *s;
}

void remember(const AnimationRecord& r) {
  auto& h = state().history;
  h.push_back(r);
  while (h.size() > 200) h.pop_front();
}

// Searches from the newest entry. An id already pushed out by the 200 limit, or removed by
// clearHistory(), is simply not found.
void markFinishedInHistory(std::uint64_t id, bool finished) {
  for (auto it = state().history.rbegin(); it != state().history.rend(); ++it) {
    if (it->id == id) {
      it->finished = finished;
      return;
    }
  }
}

}  // namespace

bool Animator::animationsEnabled() { return state().enabled; }
void Animator::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

std::uint64_t Animator::start(AnimationRecord::Kind kind, std::string name, std::string keyPath, double duration,
                              Completion onEnd) {
  auto& s = state();
  AnimationRecord r;
  r.id = s.nextId++;
  r.kind = kind;
  r.name = std::move(name);
  r.keyPath = std::move(keyPath);
  r.duration = duration;
  r.startTime = currentClock().monotonic();
  // With a duration of 0, for example, the record still uses up an id and enters the history as
  // finished, but never enters the running table.
  if (!s.enabled || duration <= 0) {
    r.finished = true;
    remember(r);
    if (onEnd) onEnd(true);
    return 0;
  }
  remember(r);
  std::uint64_t id = r.id;
  Running run{r, std::move(onEnd), nullptr};
  // The timer captures only the id, so a late firing finds no entry in end() and does nothing.
  run.timer = RunLoop::main().addTimer(
      duration, false, [id](Timer&) { Animator::end(id, true); }, RunLoopMode::Common);
  s.running.emplace(id, std::move(run));
  return id;
}

void Animator::end(std::uint64_t id, bool finished) {
  auto& s = state();
  auto it = s.running.find(id);
  if (it == s.running.end()) return;
  // The entry leaves the table before the completion runs, so the completion may start or end
  // animations freely, and ending the same id again cannot call it twice.
  Running run = std::move(it->second);
  s.running.erase(it);
  if (run.timer) run.timer->invalidate();
  markFinishedInHistory(id, finished);
  if (run.onEnd) run.onEnd(finished);
}

void Animator::finishAll() {
  // Completions may start new animations; those are finished too, within a bound.
  for (int round = 0; round < 100 && !state().running.empty(); ++round) {
    // The ids are copied first because end() erases from the map and completions may insert into
    // it.
    std::vector<std::uint64_t> ids;
    for (auto& [id, r] : state().running) ids.push_back(id);
    for (auto id : ids) end(id, true);
  }
}

std::vector<AnimationRecord> Animator::running() {
  std::vector<AnimationRecord> out;
  for (auto& [id, r] : state().running) out.push_back(r.record);
  return out;
}

std::vector<AnimationRecord> Animator::history() { return {state().history.begin(), state().history.end()}; }
void Animator::clearHistory() { state().history.clear(); }

void Animator::animate(double duration, const std::function<void()>& changes, Completion completion, double delay,
                       std::string name) {
  if (changes) changes();
  // A duration of 0.5 with a delay of 0.25 becomes one record of 0.75 whose start time is now.
  start(AnimationRecord::Kind::View, std::move(name), {}, duration + delay, std::move(completion));
}

void Animator::beginAnimations(std::string name) {
  auto& s = state();
  // Only the outermost begin resets the pending values; a nested name is dropped.
  if (s.depth++ == 0) {
    s.pendingName = std::move(name);
    s.pendingDuration = 0.2;
    s.pendingDelay = 0;
    s.pendingDidStop = nullptr;
  }
}

void Animator::setAnimationDuration(double seconds) { state().pendingDuration = seconds; }
void Animator::setAnimationDelay(double seconds) { state().pendingDelay = seconds; }
void Animator::setAnimationDidStop(Completion completion) { state().pendingDidStop = std::move(completion); }

void Animator::commitAnimations() {
  auto& s = state();
  if (s.depth == 0) return;
  // An inner commit only lowers the depth, so nested blocks end as one animation.
  if (--s.depth > 0) return;
  start(AnimationRecord::Kind::View, std::move(s.pendingName), {}, s.pendingDuration + s.pendingDelay,
        std::move(s.pendingDidStop));
  s.pendingDidStop = nullptr;
}

ScopedAnimationsDisabled::ScopedAnimationsDisabled() : previous_(Animator::animationsEnabled()) {
  Animator::setAnimationsEnabled(false);
}
ScopedAnimationsDisabled::~ScopedAnimationsDisabled() { Animator::setAnimationsEnabled(previous_); }

}  // namespace zuvo::platform::ui
