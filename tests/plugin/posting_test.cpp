// Render events through the real client to the Slack stand-in: what the
// server receives, and what a failing server does to the host (nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.h"
#include "support/instance.h"
#include "plugin/notifier/machine_name.h"
#include "plugin/notifier/notifier.h"
#include "plugin/options_panel/options_panel.h"
#include "plugin/posting/channel_ids.h"
#include "plugin/posting/plugin_clock.h"
#include "support/standin.h"

namespace pingwell {
namespace {

using testing::Instance;

using testing::FakeHost;
using testing::RecordedRequest;
using testing::StandIn;
using testing::StderrCapture;

const std::string kTokenA = "xoxb-AAAA-1111-secret";
const std::string kTokenB = "xoxb-BBBB-2222-secret";

struct Sent {
  std::string token, username, channel, text;
};

Sent sent(const RecordedRequest& request) {
  return {request.param("token"), request.param("username"), request.param("channel"),
          request.param("text")};
}

void expectSent(const RecordedRequest& request, const Sent& expected) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/chat.postMessage");
  EXPECT_EQ(request.count("token"), 1u);
  EXPECT_EQ(request.param("token"), expected.token);
  EXPECT_EQ(request.param("username"), expected.username);
  EXPECT_EQ(request.param("channel"), expected.channel);
  EXPECT_EQ(request.param("text"), expected.text);
}

class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    PINGWELL_REQUIRE_SANDBOX();
    standin.reset("ok");
    host.keepServices();
    host.writeSettings(kTokenA + "\r\nRender Bot\r\n#renders\r\n");
  }
  void scene(const std::string& file) {
    host.sceneFile = file;
    host.sceneSaved = true;
    host.updateScene();
  }

  FakeHost host;
  StandIn standin;
};

TEST_F(Posting, RenderPostsEveryFrameInOrderThenCompletion) {
  Instance instance;
  instance.allOn();
  scene("/scenes/shot 1 & co.lws");
  StderrCapture stderrLines;
  for (int32_t frame = 1; frame <= 3; ++frame) {
    host.time.frame = frame;
    instance.event(HOST_EVENT_FRAME_STARTED);
    instance.event(HOST_EVENT_FRAME_DONE);
  }
  instance.event(HOST_EVENT_RENDER_DONE);
  EXPECT_EQ(stderrLines.stop(), "");

  const std::vector<RecordedRequest> requests = standin.requests();
  ASSERT_EQ(requests.size(), 7u);
  const std::string name = "/scenes/shot 1 &amp; co.lws";  // the service's escape
  const char* texts[] = {"\nFrame Started: 1",  "\nFrame Rendered: 1", "\nFrame Started: 2",
                         "\nFrame Rendered: 2", "\nFrame Started: 3",  "\nFrame Rendered: 3",
                         "\nRENDER COMPLETED"};
  for (size_t n = 0; n < requests.size(); ++n) {
    SCOPED_TRACE(n);
    expectSent(requests[n], {kTokenA, "Render Bot", "#renders", name + texts[n]});
  }
}

PluginClock::time_point fakeNow;
PluginClock::time_point readFakeNow() { return fakeNow; }

// A sequence render of FIRST to LAST announced by the host, each frame one
// second on the plug-in's clock, moved by hand.
void renderASecondAFrame(FakeHost& host, Instance& instance, int32_t first, int32_t last) {
  fakeNow = PluginClock::time_point(std::chrono::hours(100));
  replacePluginClock(&readFakeNow);
  host.scene.frameStart = first;
  host.scene.frameEnd = last;
  host.scene.frameStep = 1;
  instance.event(HOST_EVENT_RENDER_STARTING);
  for (int32_t frame = first; frame <= last; ++frame) {
    host.time.frame = frame;
    instance.event(HOST_EVENT_FRAME_STARTED);
    fakeNow += std::chrono::seconds(1);
    instance.event(HOST_EVENT_FRAME_DONE);
  }
  instance.event(HOST_EVENT_RENDER_DONE);
  replacePluginClock(nullptr);
}

std::vector<std::string> postedTexts(const StandIn& standin) {
  std::vector<std::string> texts;
  for (const RecordedRequest& r : standin.requests()) texts.push_back(r.param("text"));
  return texts;
}

// On the plug-in's clock, moved by hand a second a frame: the progress
// message is edited at the first frame and then only once 10 s have passed,
// with the newest state, and a last time at the end.
TEST_F(Posting, ProgressIsEditedAtMostEveryTenSecondsOnThePluginsClock) {
  Instance instance;
  instance->notifyRenderDone = 0;
  instance->progressInOneMessage = 1;
  scene("shot.lws");
  renderASecondAFrame(host, instance, 1, 25);

  const std::vector<std::string> expected = {
      "shot.lws\nRendering frame 1 of 25",
      "shot.lws\nFrame 1 of 25 rendered (4 %), about 24 s left",
      "shot.lws\nFrame 11 of 25 rendered (44 %), about 14 s left",
      "shot.lws\nFrame 21 of 25 rendered (84 %), about 4 s left",
      "shot.lws\nRENDER COMPLETED: 25 frames in 25 s"};
  EXPECT_EQ(postedTexts(standin), expected);
}

// The host's "System ID" says render node, not a missing panel service: a
// workstation whose panel lookup fails still knows its range, and only a
// render node's completed message names the machine.
TEST_F(Posting, RenderNodeIsWhatTheSystemIdSaysNotAMissingPanelService) {
  for (bool renderNode : {false, true}) {
    SCOPED_TRACE(renderNode ? "render node" : "workstation without panel services");
    standin.reset("ok");
    host.setRenderNode(renderNode);
    host.setPanelServices(false);
    host.keepServices();
    Instance instance;
    instance->notifyFrameDone = 1;
    instance->addRenderTimes = 1;
    scene("shot.lws");
    renderASecondAFrame(host, instance, 1, 2);

    const std::vector<std::string> expected =
        renderNode
            ? std::vector<std::string>{"shot.lws\nFrame Rendered: 1 (1 s)",
                                       "shot.lws\nFrame Rendered: 2 (1 s)",
                                       "shot.lws\nRENDER COMPLETED\n2 frames in 2 s, 1 s "
                                       "a frame\n" +
                                           machineName()}
            : std::vector<std::string>{"shot.lws\nFrame Rendered: 1 of 2 (1 s), about 1 s left",
                                       "shot.lws\nFrame Rendered: 2 of 2 (1 s)",
                                       "shot.lws\nRENDER COMPLETED\n2 frames in 2 s, 1 s "
                                       "a frame"};
    EXPECT_EQ(postedTexts(standin), expected);
  }
}

TEST_F(Posting, OffSwitchesAndMissingSettingsSendNothing) {
  Instance loadedAsTwo;
  testing::FakeSceneBlock block;
  block.setValues({{true, 0.01f, 0}, {false, 0, 2}, {false, 0, 2}, {false, 0, 2}});
  notifierLoad(loadedAsTwo.handle, block.load());
  Instance noChannel;
  noChannel.allOn();
  noChannel->channel.clear();
  Instance fresh;  // render-done only
  for (int32_t code : {HOST_EVENT_FRAME_STARTED, HOST_EVENT_FRAME_DONE, HOST_EVENT_RENDER_DONE}) {
    loadedAsTwo.event(code);
    noChannel.event(code);
  }
  fresh.event(HOST_EVENT_FRAME_STARTED);
  fresh.event(HOST_EVENT_FRAME_DONE);
  fresh.event(0x10A);
  EXPECT_TRUE(standin.requests().empty());
}

TEST_F(Posting, EachInstancePostsWithItsOwnTokenNameAndChannel) {
  Instance first;
  host.writeSettings(kTokenB + "\nOther Bot\n#other\n");
  Instance second;
  scene("a.lws");
  for (int round = 0; round < 2; ++round) {
    first.event(HOST_EVENT_RENDER_DONE);
    second.event(HOST_EVENT_RENDER_DONE);
  }
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    expectSent(requests[n], n % 2 == 0
                                ? Sent{kTokenA, "Render Bot", "#renders", "a.lws\nRENDER COMPLETED"}
                                : Sent{kTokenB, "Other Bot", "#other", "a.lws\nRENDER COMPLETED"});
    // The posting client, one connection, kept warm between messages.
    EXPECT_EQ(requests[n].connection, requests[0].connection);
  }
  // A channel's ID belongs to the workspace of the token that posted there:
  // another token's "#renders" is another channel, whose ID is not known.
  EXPECT_EQ(knownChannelId(kTokenA, "#renders"), requests[0].channelId);
  EXPECT_EQ(knownChannelId(kTokenB, "#renders"), "");
  EXPECT_EQ(knownChannelId(kTokenB, "#other"), requests[1].channelId);
}

TEST_F(Posting, OptionsOkTakesEffectAtOnce) {
  Instance instance;
  scene("a.lws");
  instance.event(HOST_EVENT_RENDER_DONE);  // the client now exists with the old token
  host.script.texts = {{"Token", kTokenB}, {"Name", "New Bot"}, {"Channel", "#new"}};
  host.script.switches = {{"Message when a new frame renders", 1}};
  runOptionsPanel(instance.get());
  host.time.frame = 5;
  instance.event(HOST_EVENT_FRAME_STARTED);
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  expectSent(requests[0], {kTokenA, "Render Bot", "#renders", "a.lws\nRENDER COMPLETED"});
  expectSent(requests[1], {kTokenB, "New Bot", "#new", "a.lws\nFrame Started: 5"});
}

TEST_F(Posting, EventsFromSeveralThreadsNeverMixInstances) {
  Instance first;
  host.writeSettings(kTokenB + "\nOther Bot\n#other\n");
  Instance second;
  scene("a.lws");
  constexpr int kPerThread = 15;
  auto render = [](Instance& instance) {
    for (int n = 0; n < kPerThread; ++n) instance.event(HOST_EVENT_RENDER_DONE);
  };
  std::thread one(render, std::ref(first));
  std::thread two(render, std::ref(second));
  one.join();
  two.join();
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u * kPerThread);
  int fromFirst = 0;
  for (const RecordedRequest& request : requests) {
    const Sent got = sent(request);
    if (got.token == kTokenA) {
      ++fromFirst;
      EXPECT_EQ(got.username + got.channel, "Render Bot#renders");
    } else {
      EXPECT_EQ(got.token, kTokenB);
      EXPECT_EQ(got.username + got.channel, "Other Bot#other");
    }
  }
  EXPECT_EQ(fromFirst, kPerThread);
}

// Each failure of the server costs at most its own message: the callback
// returns 0.0, reports on the standard error stream without the token, and
// the next event posts normally.
struct FailureCase {
  const char* mode;
  const char* report;  // expected on the standard error stream; "" for nothing
  bool triedAgain = false;  // the render's completion is sent again after it
};

PluginClock::duration pausedInAll;
// The pauses of posting's rules pass at once, moving the plug-in's clock.
void passPauseAtOnce(PluginClock::duration pause) {
  fakeNow += pause;
  pausedInAll += pause;
}

// Posting's pauses pass at once on a clock moved by hand, for the scope.
// The clock starts a day behind the steady clock and 11 minutes after where
// the last scope left it, so that the rate limits a scope leaves behind (at
// most 10 minutes) have ended for the next scope and for the steady clock.
class FastPauses {
 public:
  FastPauses() {
    fakeNow = std::max(fakeNow, PluginClock::now() - std::chrono::hours(24)) +
              std::chrono::minutes(11);
    pausedInAll = {};
    replacePluginClock(&readFakeNow);
    replacePluginPause(&passPauseAtOnce);
  }
  ~FastPauses() {
    replacePluginPause(nullptr);
    replacePluginClock(nullptr);
  }
  FastPauses(const FastPauses&) = delete;
  FastPauses& operator=(const FastPauses&) = delete;
};

void expectContained(StandIn& standin, const FailureCase& failure) {
  SCOPED_TRACE(failure.mode);
  const FastPauses fast;
  standin.reset(std::string(failure.mode) + ",ok");
  Instance instance;
  instance->notifyFrameStart = 1;
  StderrCapture stderrLines;
  instance.event(HOST_EVENT_RENDER_DONE);
  instance.event(HOST_EVENT_FRAME_STARTED);
  const std::string written = stderrLines.stop();
  if (*failure.report == '\0') {
    EXPECT_EQ(written, "");
  } else {
    EXPECT_NE(written.find(failure.report), std::string::npos) << written;
  }
  EXPECT_EQ(written.find(kTokenA), std::string::npos) << written;
  EXPECT_EQ(written.find("secret"), std::string::npos) << written;
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), failure.triedAgain ? 3u : 2u);
  if (failure.triedAgain) {
    EXPECT_EQ(requests[1].param("text"), "a.lws\nRENDER COMPLETED");
  }
  EXPECT_EQ(requests.back().param("text"), "a.lws\nFrame Started: 7");
  EXPECT_EQ(requests.back().param("token"), kTokenA);
}

TEST_F(Posting, FailingServerNeverReachesTheHost) {
  scene("a.lws");
  host.time.frame = 7;
  const FailureCase cases[] = {
      {"error=invalid_auth",
       "[pingwell] warning! chat.postMessage checkResponse() failed \"invalid_auth\"\n"},
      {"okfalse", "[pingwell] error checkResponse() unknown error.\n"},
      {"okstring", "[pingwell] error checkResponse() unknown error.\n"},
      {"array", ""},
      {"nook", ""},
      {"large", ""},
      {"html503", "[pingwell] error [json.exception.parse_error", true},
      {"empty", "[pingwell] error [json.exception.parse_error"},
      {"cutoff", "[pingwell] error [json.exception.parse_error"},
      {"redirect", "[pingwell] error [json.exception.parse_error"},
      {"close", "[pingwell] error curl_easy_perform() failed ", true},
  };
  for (const FailureCase& failure : cases) expectContained(standin, failure);
}

// A time-out pauses the frame messages (a silent network would cost 30 s a
// frame); the render-completed message is still tried and goes out.
TEST_F(Posting, StalledServerCostsOneTimeOutNotTheRender) {
  scene("a.lws");
  host.time.frame = 7;
  standin.reset("stall,ok");
  Instance instance;
  instance->notifyFrameStart = 1;
  StderrCapture stderrLines;
  instance.event(HOST_EVENT_FRAME_STARTED);
  instance.event(HOST_EVENT_FRAME_STARTED);
  instance.event(HOST_EVENT_RENDER_DONE);
  EXPECT_EQ(stderrLines.stop(),
            "[pingwell] error curl_easy_perform() failed Timeout was reached\n"
            "[pingwell] skipped \"a.lws Frame Started: 7\": network failure 0 s ago (Timeout "
            "was reached), next try in 60 s\n");
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].param("text"), "a.lws\nRENDER COMPLETED");
}

// The render's completion is the message an artist waits for: it waits out
// whatever the service asks, is tried again after a transfer that failed,
// and gives up only 10 minutes after the render ended. The waits pass at
// once on the plug-in's clock.
TEST_F(Posting, RenderCompletedArrivesAfterEveryWaitTheServiceAsksFor) {
  scene("a.lws");
  const std::string limited = "[pingwell] warning! chat.postMessage checkResponse() failed "
                              "\"ratelimited\"\n";
  const std::string closed = "[pingwell] error curl_easy_perform() failed Transferred a partial "
                             "file\n";
  const std::string quoted = "\"a.lws RENDER COMPLETED\"";
  const auto onceMore = [&](int seconds) {
    return "[pingwell] rate-limited: " + quoted + " is sent once more in " +
           std::to_string(seconds) + " s\n";
  };
  const auto again = [&](int seconds) {
    return "[pingwell] " + quoted + " is tried again in " + std::to_string(seconds) + " s\n";
  };
  struct Case {
    std::string modes;
    std::string lines;     // on the standard error stream
    std::size_t requests;  // each the completion
    int paused;            // seconds, on the plug-in's clock
    bool arrives;
  };
  const Case cases[] = {
      {"ratelimited=2,ok", limited + onceMore(2), 2, 2, true},
      // A 429 without Retry-After counts as 1 s.
      {"ratelimited,ok", limited + onceMore(1), 2, 1, true},
      // Waited in full, and as often as the service asks.
      {"ratelimited=45,ratelimited=45,ok", limited + onceMore(45) + limited + onceMore(45), 3,
       90, true},
      // A connection closed before the answer was complete.
      {"close,close,close,close,ok",
       closed + again(5) + closed + again(15) + closed + again(60) + closed + again(60), 5, 140,
       true},
      {"html503,ok",
       "[pingwell] error [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - invalid literal; last read: '<'\n" +
           again(5),
       2, 5, true},
      // Past 10 minutes after the render ended, no further try.
      {"ratelimited=601",
       limited + "[pingwell] " + quoted + " not sent: still failing 10 min after the render "
                 "ended\n",
       1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    standin.reset(c.modes);
    const FastPauses fast;
    Instance instance;
    StderrCapture stderrLines;
    instance.event(HOST_EVENT_RENDER_DONE);
    EXPECT_EQ(stderrLines.stop(), c.lines);
    EXPECT_EQ(postedTexts(standin), std::vector<std::string>(c.requests, "a.lws\nRENDER COMPLETED"));
    EXPECT_EQ(pausedInAll, std::chrono::seconds(c.paused));
    EXPECT_EQ(!standin.requests().back().replyTs.empty(), c.arrives);  // the last one accepted
  }
}

// Inside a rate limit the service told of, frame messages are skipped; the
// completion waits out the rest of it and goes out, and frame messages after
// the wait go out again.
TEST_F(Posting, FrameMessagesInsideARateLimitAreSkippedAndTheCompletionWaitsItOut) {
  scene("a.lws");
  standin.reset("ok,ratelimited=20,ok");
  const FastPauses fast;
  Instance instance;
  instance.allOn();
  StderrCapture stderrLines;
  for (int32_t frame = 1; frame <= 3; ++frame) {
    host.time.frame = frame;
    instance.event(HOST_EVENT_FRAME_STARTED);
    fakeNow += std::chrono::seconds(1);
    instance.event(HOST_EVENT_FRAME_DONE);
  }
  instance.event(HOST_EVENT_RENDER_DONE);
  std::string expected =
      "[pingwell] warning! chat.postMessage checkResponse() failed \"ratelimited\"\n";
  for (int n = 0; n < 4; ++n) {
    const int sinceLimit = (n + 1) / 2;  // each frame takes 1 s
    expected += "[pingwell] skipped \"a.lws Frame " + std::string(n % 2 == 0 ? "Started" : "Rendered") +
                ": " + std::to_string(2 + n / 2) + "\": rate-limited by the service " +
                std::to_string(sinceLimit) + " s ago (Retry-After 20 s), next try in " +
                std::to_string(20 - sinceLimit) + " s\n";
  }
  expected += "[pingwell] rate-limited: \"a.lws RENDER COMPLETED\" waits 18 s before it is sent\n";
  EXPECT_EQ(stderrLines.stop(), expected);
  EXPECT_EQ(pausedInAll, std::chrono::seconds(18));
  host.time.frame = 4;
  instance.event(HOST_EVENT_FRAME_STARTED);
  const std::vector<std::string> posted = {"a.lws\nFrame Started: 1", "a.lws\nFrame Rendered: 1",
                                           "a.lws\nRENDER COMPLETED", "a.lws\nFrame Started: 4"};
  EXPECT_EQ(postedTexts(standin), posted);
}

}  // namespace
}  // namespace pingwell
