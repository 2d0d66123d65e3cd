// What the progress message costs the render: the render thread's time
// inside notifierEvent through a render of 1,000 frames of 1 s with
// "Progress in one message" on (posted at the first frame start, edited at
// most every 10 s, once more at the end), against the same render with the
// frame-rendered messages on (a message for every frame). Every request goes
// for real over TLS to the server of tools/sandbox --nginx --ids, which hands
// back the channel ID and "ts" the edits need; bench/run puts the latency
// relay in between (--latency 25, a 50 ms round trip).
//
// The host is played by the host stand-in's services (scene info with the
// render range, time info with the current frame). The plug-in's clock is
// this program's: it moves 1 s for each frame rendered, plus the time the
// events took, so that the edits' pace is that of a 1,000 s render without
// waiting for one.
//
//   progress_bench --out FILE [--quick]
//
// FILE gets one JSON object with both renders: the time inside the events,
// its share of the render's whole time and the requests the server logged.
// --quick (bench/smoke) renders 30 frames; its figures mean nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/standin_services.h"
#include "plugin/host_api/host_services.h"
#include "plugin/notifier/notifier.h"
#include "plugin/notifier/notifier_instance.h"
#include "plugin/posting/plugin_clock.h"
#include "report_main.h"

namespace {

using pingwell::PluginClock;
using Duration = PluginClock::duration;

constexpr std::chrono::seconds kFrameTime{1};

// The plug-in's clock while the bench runs.
PluginClock::time_point benchNow;
PluginClock::time_point readBenchClock() { return benchNow; }

double inSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

int fail(const std::string& why) {
  std::fprintf(stderr, "progress_bench: %s\n", why.c_str());
  return 1;
}

// Lines in the server's access log: one a request.
long loggedRequests() {
  const char* state = std::getenv("PINGWELL_STANDIN_DIR");
  std::ifstream log(std::string(state) + "/access.log");
  long lines = 0;
  std::string line;
  while (std::getline(log, line)) ++lines;
  return lines;
}

enum class Messages { Progress, FrameRendered };

struct RenderCost {
  Duration inEvents{};
  long requests = 0;
  bool progressTaken = false;
};

// One render as the host delivers it: render starting, then frame started
// and frame rendered for each frame, then render completed. Only the time
// inside notifierEvent is the plug-in's; the rendering between is the
// bench's clock alone.
RenderCost render(Messages messages, int frames) {
  auto notifier = std::make_unique<pingwell::NotifierInstance>();
  notifier->token = "xoxb-0000000000-bench";
  notifier->userName = "render-farm";
  notifier->channel = "#renders";
  notifier->notifyRenderDone = 0;
  notifier->notifyFrameStart = 0;
  notifier->notifyFrameDone = messages == Messages::FrameRendered ? 1 : 0;
  notifier->progressInOneMessage = messages == Messages::Progress ? 1 : 0;

  pingwell_host::StandInServices& host = pingwell_host::StandInServices::get();
  host.setFrameRange(1, frames, 1);
  RenderCost cost;
  const auto event = [&](int code) {
    const HostMasterAccess access{code, nullptr, nullptr, nullptr, nullptr, nullptr};
    const auto start = std::chrono::steady_clock::now();
    pingwell::notifierEvent(notifier.get(), &access);
    const Duration spent = std::chrono::steady_clock::now() - start;
    cost.inEvents += spent;
    benchNow += spent;
  };

  const long requestsBefore = loggedRequests();
  host.setFrame(1);
  event(HOST_EVENT_RENDER_STARTING);
  for (int frame = 1; frame <= frames; ++frame) {
    host.setFrame(frame);
    event(HOST_EVENT_FRAME_STARTED);
    benchNow += kFrameTime;
    event(HOST_EVENT_FRAME_DONE);
  }
  event(HOST_EVENT_RENDER_DONE);
  cost.progressTaken = notifier->features.progress().posted();
  // nginx writes a line just after its reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cost.requests = loggedRequests() - requestsBefore;
  return cost;
}

nlohmann::json describe(const RenderCost& cost, int frames) {
  const double inEvents = inSeconds(cost.inEvents);
  const double rendering = inSeconds(frames * kFrameTime);
  return {{"seconds_in_events", inEvents},
          {"share_percent", 100.0 * inEvents / (rendering + inEvents)},
          {"requests", cost.requests}};
}

int run(const std::string& outPath, bool quick) {
  const char* listener = std::getenv("PINGWELL_SANDBOX_LISTENER");
  if (listener == nullptr || std::strcmp(listener, "nginx") != 0 ||
      std::getenv("PINGWELL_STANDIN_DIR") == nullptr) {
    return fail("needs the server of tools/sandbox --nginx --ids");
  }
  const int frames = quick ? 30 : 1000;

  pingwell_host::StandInServices& host = pingwell_host::StandInServices::get();
  host.reset();
  host.setSceneFile(std::string("/renders/shot_042.lws"));
  pingwell::keepHandlerServices(&pingwell_host::StandInServices::lookup);
  benchNow = PluginClock::time_point(std::chrono::hours(1));
  pingwell::replacePluginClock(&readBenchClock);

  // Each render starts on a warm connection, as a render after the first
  // message of the session does.
  render(Messages::FrameRendered, 1);
  const RenderCost progress = render(Messages::Progress, frames);
  const RenderCost frameMessages = render(Messages::FrameRendered, frames);
  pingwell::replacePluginClock(nullptr);
  if (!progress.progressTaken)
    return fail("the progress message was not taken: does the server hand back a channel and ts "
                "(tools/sandbox --ids)?");
  if (frameMessages.requests < frames)
    return fail("the server logged " + std::to_string(frameMessages.requests) +
                " requests of the frame messages, not " + std::to_string(frames));

  const char* latency = std::getenv("PINGWELL_SANDBOX_LATENCY_MS");
  const nlohmann::json result = {
      {"quick", quick},
      {"frames", frames},
      {"frame_seconds", inSeconds(kFrameTime)},
      {"latency_ms", latency != nullptr && *latency != '\0' ? std::atof(latency) : 0.0},
      {"edit_interval_seconds",
       std::chrono::duration<double>(pingwell::ProgressMessage::kEditInterval).count()},
      {"progress", describe(progress, frames)},
      {"frame_messages", describe(frameMessages, frames)},
  };
  if (!bench::writeReport(outPath, result)) return fail("cannot write " + outPath);
  std::printf("progress: %s\nframe messages: %s\n", result["progress"].dump().c_str(),
              result["frame_messages"].dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::reportMain("progress_bench", argc, argv,
                           [](const bench::ReportRun& args) { return run(args.out, args.quick); });
}
