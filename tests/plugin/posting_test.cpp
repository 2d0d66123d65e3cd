// Render events through the real client to the Slack stand-in: what the
// server receives, and what a failing server does to the host (nothing).
#include <gtest/gtest.h>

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

// On the plug-in's clock, moved by hand a second a frame: the progress
// message is edited at the first frame and then only once 10 s have passed,
// with the newest state, and a last time at the end.
TEST_F(Posting, ProgressIsEditedAtMostEveryTenSecondsOnThePluginsClock) {
  fakeNow = PluginClock::time_point(std::chrono::hours(100));
  replacePluginClock(&readFakeNow);
  Instance instance;
  instance->notifyRenderDone = 0;
  instance->progressInOneMessage = 1;
  scene("shot.lws");
  host.scene.frameStart = 1;
  host.scene.frameEnd = 25;
  host.scene.frameStep = 1;
  instance.event(HOST_EVENT_RENDER_STARTING);
  for (int32_t frame = 1; frame <= 25; ++frame) {
    host.time.frame = frame;
    instance.event(HOST_EVENT_FRAME_STARTED);
    fakeNow += std::chrono::seconds(1);
    instance.event(HOST_EVENT_FRAME_DONE);
  }
  instance.event(HOST_EVENT_RENDER_DONE);
  replacePluginClock(nullptr);

  const std::vector<std::string> expected = {
      "shot.lws\nRendering frame 1 of 25",
      "shot.lws\nFrame 1 of 25 rendered (4 %), about 24 s left",
      "shot.lws\nFrame 11 of 25 rendered (44 %), about 14 s left",
      "shot.lws\nFrame 21 of 25 rendered (84 %), about 4 s left",
      "shot.lws\nRENDER COMPLETED: 25 frames in 25 s"};
  std::vector<std::string> texts;
  for (const RecordedRequest& r : standin.requests()) texts.push_back(r.param("text"));
  EXPECT_EQ(texts, expected);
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
    fakeNow = PluginClock::time_point(std::chrono::hours(100));
    replacePluginClock(&readFakeNow);
    Instance instance;
    instance->notifyFrameDone = 1;
    instance->addRenderTimes = 1;
    scene("shot.lws");
    host.scene.frameStart = 1;
    host.scene.frameEnd = 2;
    host.scene.frameStep = 1;
    instance.event(HOST_EVENT_RENDER_STARTING);
    for (int32_t frame = 1; frame <= 2; ++frame) {
      host.time.frame = frame;
      instance.event(HOST_EVENT_FRAME_STARTED);
      fakeNow += std::chrono::seconds(1);
      instance.event(HOST_EVENT_FRAME_DONE);
    }
    instance.event(HOST_EVENT_RENDER_DONE);
    replacePluginClock(nullptr);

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
    std::vector<std::string> texts;
    for (const RecordedRequest& r : standin.requests()) texts.push_back(r.param("text"));
    EXPECT_EQ(texts, expected);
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
    // One client, one connection, kept warm between messages.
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
};

void expectContained(StandIn& standin, const FailureCase& failure) {
  SCOPED_TRACE(failure.mode);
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
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].param("text"), "a.lws\nFrame Started: 7");
  EXPECT_EQ(requests[1].param("token"), kTokenA);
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
      {"html503", "[pingwell] error [json.exception.parse_error"},
      {"empty", "[pingwell] error [json.exception.parse_error"},
      {"cutoff", "[pingwell] error [json.exception.parse_error"},
      {"redirect", "[pingwell] error [json.exception.parse_error"},
      {"close", "[pingwell] error curl_easy_perform() failed "},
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

}  // namespace
}  // namespace pingwell
