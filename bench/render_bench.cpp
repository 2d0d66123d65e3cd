// What a dead service costs a long render: the render-thread time lost in a
// 10-hour render of 30 s frames with both frame messages on, while every try
// ends in a time-out. The pause logic is the plug-in's own (PostBackoff) on a
// clock of this program's. What one try and one skipped message cost is
// measured once, for real, through the plug-in's posting step against the
// server of tools/sandbox:
//
//   tools/sandbox --silent-listener   TCP accepted, the TLS handshake never
//                                     answered: "unreachable", the connect
//                                     time-out
//   tools/sandbox                     the stand-in, told here to stall: TLS
//                                     completed, the request never answered:
//                                     "stalled", the transfer time-out
//
//   render_bench --out FILE [--quick]
//
// FILE gets one JSON object: the measured costs, the tries and the time lost
// under the pause, the same with the nominal time-outs as costs, and under
// the fixed 60 s pause of earlier versions. --quick (bench/smoke) shortens
// the client's time-outs on its handle so that the run takes seconds; its
// figures mean nothing.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/posting/backoff.h"
#include "plugin/posting/posting.h"
#include "report_main.h"
#include "slack/client.h"

namespace {

using pingwell::PostBackoff;
using Duration = PostBackoff::Clock::duration;
using std::chrono::seconds;

const std::string kToken = "xoxb-0000000000-bench";
const std::string kUserName = "render-farm";
const std::string kChannel = "#renders";
const std::string kText = "shot_042.lws\nFrame Rendered: 120";

// The render of the figure.
constexpr int kFrames = 10 * 60 * 60 / 30;
constexpr Duration kFrameTime = seconds(30);
constexpr int kSkipsMeasured = 1000;

double inSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// --- the model --------------------------------------------------------------

PostBackoff::Clock::time_point modelNow;
PostBackoff::Clock::time_point readModelClock() { return modelNow; }

pingwell::PostOutcome timedOut() {
  pingwell::PostOutcome outcome;
  outcome.kind = pingwell::PostOutcome::Kind::TimedOut;
  outcome.transferText = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
  return outcome;
}

// The plug-in's pause.
struct GrowingPause {
  PostBackoff backoff{&readModelClock};
  bool pausing() const { return backoff.pausing(); }
  void noteFailure() { backoff.noteOutcome(timedOut()); }
};

// The rule of earlier versions, for comparison: 60 s after every failure.
struct FixedPause {
  std::optional<PostBackoff::Clock::time_point> failedAt;
  bool pausing() const { return failedAt && modelNow - *failedAt < seconds(60); }
  void noteFailure() { failedAt = modelNow; }
};

struct RenderLoss {
  long tries = 0;
  Duration lost{};
};

// Frame started, 30 s of rendering, frame rendered, for every frame; then the
// render-completed message, always tried. A try costs `tryCost` and fails, a
// skipped message costs `skipCost`.
template <typename Rule>
RenderLoss renderAgainstDeadService(Duration tryCost, Duration skipCost) {
  modelNow = PostBackoff::Clock::time_point(seconds(1000));
  Rule rule;
  RenderLoss loss;
  const auto message = [&](bool alwaysTried) {
    if (!alwaysTried && rule.pausing()) {
      modelNow += skipCost;
      loss.lost += skipCost;
      return;
    }
    modelNow += tryCost;
    loss.lost += tryCost;
    ++loss.tries;
    rule.noteFailure();
  };
  for (int frame = 0; frame < kFrames; ++frame) {
    message(false);
    modelNow += kFrameTime;
    message(false);
  }
  message(true);
  return loss;
}

// The share of the render's time lost: of the rendering and the waits for
// the network together, as the render thread spends it.
double sharePercent(const RenderLoss& loss) {
  return 100.0 * inSeconds(loss.lost) / inSeconds(kFrames * kFrameTime + loss.lost);
}

nlohmann::json describe(const RenderLoss& loss) {
  return {{"tries", loss.tries},
          {"lost_seconds", inSeconds(loss.lost)},
          {"share_percent", sharePercent(loss)}};
}

// --- the measurement --------------------------------------------------------

int fail(const std::string& why) {
  std::fprintf(stderr, "render_bench: %s\n", why.c_str());
  return 1;
}

template <typename F>
Duration timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::steady_clock::now() - start;
}

int run(const std::string& outPath, bool quick) {
  const char* listener = std::getenv("PINGWELL_SANDBOX_LISTENER");
  const char* state = std::getenv("PINGWELL_STANDIN_DIR");
  std::string what;
  Duration nominal;
  if (listener != nullptr && std::strcmp(listener, "silent") == 0) {
    what = "unreachable";
    nominal = seconds(10);
  } else if (listener != nullptr && std::strcmp(listener, "standin") == 0 && state != nullptr) {
    what = "stalled";
    nominal = seconds(30);
    std::ofstream(std::string(state) + "/mode") << "stall\n";
  } else {
    return fail("needs tools/sandbox --silent-listener, or tools/sandbox with the stand-in");
  }

  pingwell::SlackClient& client = pingwell::SlackClient::instance(kToken, true);
  if (quick) client.chat.timeouts = pingwell::Timeouts{1, 3};
  const pingwell::PostSettings settings{kToken, kUserName, kChannel};
  using pingwell::PostKind;

  // The skip lines go where the host's standard error would, not onto the
  // terminal of the benchmark.
  const int savedStderr = dup(STDERR_FILENO);
  const int devNull = open("/dev/null", O_WRONLY);
  if (savedStderr < 0 || devNull < 0) return fail("cannot redirect standard error");
  dup2(devNull, STDERR_FILENO);
  pingwell::PostResult tried;
  const Duration tryCost = timed(
      [&] { tried = pingwell::postMessageAs(settings, PostKind::Skippable, kText); });
  bool allSkipped = true;
  const Duration skipsCost = timed([&] {
    for (int n = 0; n < kSkipsMeasured; ++n)
      allSkipped &= pingwell::postMessageAs(settings, PostKind::Skippable, kText).skipped;
  });
  dup2(savedStderr, STDERR_FILENO);
  close(devNull);
  close(savedStderr);
  if (tried.skipped || !tried.outcome.networkFailure())
    return fail("the try did not end in a network failure: " + tried.outcome.failure);
  if (!allSkipped) return fail("a message inside the pause was not skipped");
  const Duration skipCost = skipsCost / kSkipsMeasured;

  const nlohmann::json result = {
      {"case", what},
      {"quick", quick},
      {"frames", kFrames},
      {"frame_seconds", inSeconds(kFrameTime)},
      {"try_seconds", inSeconds(tryCost)},
      {"try_failure", tried.outcome.transferText},
      {"nominal_try_seconds", inSeconds(nominal)},
      {"skip_seconds", inSeconds(skipCost)},
      {"growing", describe(renderAgainstDeadService<GrowingPause>(tryCost, skipCost))},
      {"growing_nominal", describe(renderAgainstDeadService<GrowingPause>(nominal, skipCost))},
      {"fixed", describe(renderAgainstDeadService<FixedPause>(tryCost, skipCost))},
  };
  if (!bench::writeReport(outPath, result)) return fail("cannot write " + outPath);
  std::printf("%s: a try %.3f s (%s), a skip %.2f us; %s\n", what.c_str(), inSeconds(tryCost),
              tried.outcome.transferText.c_str(), inSeconds(skipCost) * 1e6,
              result["growing"].dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::reportMain("render_bench", argc, argv,
                           [](const bench::ReportRun& args) { return run(args.out, args.quick); });
}
