// What the host pays for an event that posts nothing: notifierEvent for
// another event code, for a switched-off message and for an instance without
// a channel. Time per call and heap allocations per call, against an empty
// callback called the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "heap_count.h"
#include "plugin/notifier/notifier.h"
#include "plugin/notifier/notifier_instance.h"

double emptyEventCallback(void* instance, const HostMasterAccess* access) noexcept;

namespace {

using EventFunc = double (*)(void*, const HostMasterAccess*);

constexpr int32_t kOtherEventCode = 0x101;  // an event the plug-in does not post

struct Case {
  int32_t eventCode;
  int32_t frameDoneSwitch;
  bool channelSet;
};

std::unique_ptr<pingwell::NotifierInstance> makeInstance(const Case& c) {
  auto notifier = std::make_unique<pingwell::NotifierInstance>();
  notifier->token = "xoxb-0000000000-bench";
  notifier->userName = "render-farm";
  notifier->channel = c.channelSet ? "#renders" : "";
  notifier->notifyFrameStart = 1;
  notifier->notifyRenderDone = 1;
  notifier->notifyFrameDone = c.frameDoneSwitch;
  return notifier;
}

// The host calls through the address it was given; so does this loop.
void runEvents(benchmark::State& state, EventFunc event, const Case& c) {
  const auto notifier = makeInstance(c);
  EventFunc volatile callback = event;
  const HostMasterAccess access{c.eventCode, nullptr, nullptr, nullptr, nullptr, nullptr};
  const unsigned long before = heapAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(callback(notifier.get(), &access));
  }
  const unsigned long allocations = heapAllocationCount() - before;
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_NotifierEventOtherCode(benchmark::State& state) {
  runEvents(state, &pingwell::notifierEvent, {kOtherEventCode, 1, true});
}
void BM_NotifierEventSwitchOff(benchmark::State& state) {
  runEvents(state, &pingwell::notifierEvent, {HOST_EVENT_FRAME_DONE, 0, true});
}
void BM_NotifierEventNoChannel(benchmark::State& state) {
  runEvents(state, &pingwell::notifierEvent, {HOST_EVENT_FRAME_DONE, 1, false});
}
void BM_EmptyCallback(benchmark::State& state) {
  runEvents(state, &emptyEventCallback, {HOST_EVENT_FRAME_DONE, 1, true});
}
BENCHMARK(BM_NotifierEventOtherCode);
BENCHMARK(BM_NotifierEventSwitchOff);
BENCHMARK(BM_NotifierEventNoChannel);
BENCHMARK(BM_EmptyCallback);

// A counter that missed allocations would report a false zero.
bool heapCountWorks() {
  const unsigned long before = heapAllocationCount();
  auto block = std::make_unique<char[]>(64);
  benchmark::DoNotOptimize(block.get());
  block.reset();
  return heapAllocationCount() - before == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!heapCountWorks()) {
    std::fprintf(stderr, "notifier_bench: the heap allocation counter does not count\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const size_t ran = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ran > 0 ? 0 : 1;
}
