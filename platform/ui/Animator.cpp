#include "platform/ui/Animator.h"

#include <deque>
#include <map>
#include <memory>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {
namespace {

struct Running {
  AnimationRecord record;
  Animator::Completion onEnd;
  std::shared_ptr<Timer> timer;
  double delay = 0;    // part of record.duration before the drawn change moves
  bool drawn = false;  // views draw a change of this animation
};

struct State {
  bool enabled = true;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, Running> running;  // id order is start order
  std::deque<AnimationRecord> history;
  // begin / commit
  int depth = 0;
  std::string pendingName;
  double pendingDuration = 0.2;
  double pendingDelay = 0;
  Animator::Completion pendingDidStop;
  std::uint64_t pendingId = 0;
  // The animation block whose changes are being made, and whether one of them is drawn.
  std::uint64_t capturing = 0;
  bool capturedDrawn = false;
  int drawnRunning = 0;
  std::shared_ptr<Timer> frameTimer;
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

// Marks the tree changed at the drawing rate while a drawn change runs.
void updateFrameTimer() {
  auto& s = state();
  if (s.drawnRunning > 0 && !s.frameTimer) {
    s.frameTimer = RunLoop::main().addTimer(
        1.0 / Animator::kFramesPerSecond, true, [](Timer&) { View::markChanged(); }, RunLoopMode::Common);
  } else if (s.drawnRunning == 0 && s.frameTimer) {
    s.frameTimer->invalidate();
    s.frameTimer.reset();
  }
}

std::uint64_t startAs(std::uint64_t id, AnimationRecord::Kind kind, std::string name, std::string keyPath,
                      double duration, double delay, bool drawn, Animator::Completion onEnd) {
  auto& s = state();
  AnimationRecord r;
  r.id = id;
  r.kind = kind;
  r.name = std::move(name);
  r.keyPath = std::move(keyPath);
  r.duration = duration;
  r.startTime = currentClock().monotonic();
  if (!s.enabled || duration <= 0) {
    r.finished = true;
    remember(r);
    if (onEnd) onEnd(true);
    return 0;
  }
  remember(r);
  Running run{r, std::move(onEnd), nullptr, delay, drawn};
  run.timer = RunLoop::main().addTimer(
      duration, false, [id](Timer&) { Animator::end(id, true); }, RunLoopMode::Common);
  s.running.emplace(id, std::move(run));
  if (drawn) {
    ++s.drawnRunning;
    updateFrameTimer();
  }
  return id;
}

}  // namespace

bool Animator::animationsEnabled() { return state().enabled; }
void Animator::setAnimationsEnabled(bool enabled) { state().enabled = enabled; }

std::uint64_t Animator::start(AnimationRecord::Kind kind, std::string name, std::string keyPath, double duration,
                              Completion onEnd, bool drawn) {
  return startAs(state().nextId++, kind, std::move(name), std::move(keyPath), duration, 0, drawn, std::move(onEnd));
}

std::uint64_t Animator::capturingId() { return state().capturing; }
void Animator::noteDrawnChange() { state().capturedDrawn = true; }

double Animator::progress(std::uint64_t id) {
  if (id == 0) return 1;
  auto& s = state();
  auto it = s.running.find(id);
  if (it == s.running.end()) return 1;
  const Running& run = it->second;
  double span = run.record.duration - run.delay;
  if (span <= 0) return 1;
  double t = (currentClock().monotonic() - run.record.startTime - run.delay) / span;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);  // ease in and out
}

void Animator::end(std::uint64_t id, bool finished) {
  auto& s = state();
  auto it = s.running.find(id);
  if (it == s.running.end()) return;
  Running run = std::move(it->second);
  s.running.erase(it);
  if (run.timer) run.timer->invalidate();
  markFinishedInHistory(id, finished);
  if (run.drawn) {
    --s.drawnRunning;
    updateFrameTimer();
    View::markChanged();
  }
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
  auto& s = state();
  std::uint64_t id = s.nextId++;
  std::uint64_t outer = s.capturing;
  bool outerDrawn = s.capturedDrawn;
  s.capturing = id;
  s.capturedDrawn = false;
  if (changes) changes();
  bool drawn = s.capturedDrawn;
  s.capturing = outer;
  s.capturedDrawn = outerDrawn;
  startAs(id, AnimationRecord::Kind::View, std::move(name), {}, duration + delay, delay, drawn, std::move(completion));
}

void Animator::beginAnimations(std::string name) {
  auto& s = state();
  if (s.depth++ == 0) {
    s.pendingName = std::move(name);
    s.pendingDuration = 0.2;
    s.pendingDelay = 0;
    s.pendingDidStop = nullptr;
    s.pendingId = s.nextId++;
    s.capturing = s.pendingId;
    s.capturedDrawn = false;
  }
}

void Animator::setAnimationDuration(double seconds) { state().pendingDuration = seconds; }
void Animator::setAnimationDelay(double seconds) { state().pendingDelay = seconds; }
void Animator::setAnimationDidStop(Completion completion) { state().pendingDidStop = std::move(completion); }

void Animator::commitAnimations() {
  auto& s = state();
  if (s.depth == 0) return;
  if (--s.depth > 0) return;
  bool drawn = s.capturedDrawn;
  s.capturing = 0;
  s.capturedDrawn = false;
  startAs(s.pendingId, AnimationRecord::Kind::View, std::move(s.pendingName), {}, s.pendingDuration + s.pendingDelay,
          s.pendingDelay, drawn, std::move(s.pendingDidStop));
  s.pendingDidStop = nullptr;
}

ScopedAnimationsDisabled::ScopedAnimationsDisabled() : previous_(Animator::animationsEnabled()) {
  Animator::setAnimationsEnabled(false);
}
ScopedAnimationsDisabled::~ScopedAnimationsDisabled() { Animator::setAnimationsEnabled(previous_); }

}  // namespace zuvo::platform::ui
