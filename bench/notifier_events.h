#pragma once
// The host's render events as the benchmarks that drive the module deliver
// them: a master instance with the benchmarks' token and channel, and one
// event through notifierEvent, timed.
#include <chrono>
#include <memory>

#include "plugin/host_api/host_interface.h"
#include "plugin/notifier/notifier.h"
#include "plugin/notifier/notifier_instance.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double inSeconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An instance that posts to "#renders" as "render-farm", its switches as an
// instance starts.
inline std::unique_ptr<pingwell::NotifierInstance> benchNotifier() {
  auto notifier = std::make_unique<pingwell::NotifierInstance>();
  notifier->token = "xoxb-0000000000-bench";
  notifier->userName = "render-farm";
  notifier->channel = "#renders";
  return notifier;
}

// The event `code` through notifierEvent; the time it took.
inline Clock::duration deliver(pingwell::NotifierInstance& notifier, int code) {
  const HostMasterAccess access{code, nullptr, nullptr, nullptr, nullptr, nullptr};
  const auto start = Clock::now();
  pingwell::notifierEvent(&notifier, &access);
  return Clock::now() - start;
}

}  // namespace bench
