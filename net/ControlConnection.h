#pragma once
// One connection of the control channel: the stream of one connection attempt, the run loop its
// events arrive on, and its read side. Owned by the connection cycle that opened it; only that cycle
// closes it.

#include <memory>

#include "net/ConnectionState.h"
#include "net/ControlFrameLoop.h"
#include "net/ControlStream.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

struct ControlConnection : std::enable_shared_from_this<ControlConnection> {
  ControlConnection(ConnectionState::Generation g, std::shared_ptr<ControlStream> s,
                    std::shared_ptr<platform::RunLoop> l)
      : generation(g), stream(std::move(s)), loop(std::move(l)) {}

  const ConnectionState::Generation generation;
  const std::shared_ptr<ControlStream> stream;
  const std::shared_ptr<platform::RunLoop> loop;
  ControlFrameLoop frames;
  // The stream accepted bytes once: the connection came up and its registration went out.
  bool acceptedOnce = false;
  // Frames beyond one turn's cap wait for a drain at the next turn; reading waits with them.
  bool drainScheduled = false;
  // The cycle is serving this connection (control thread only): a wake-up may end its run.
  bool serving = false;
};

}  // namespace zuvo
