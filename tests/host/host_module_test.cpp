// The demo's session end to end: pingwell-host with the real module renders
// three frames, and the local Slack stand-in receives the messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_host.h"
#include "support/standin.h"

namespace fs = std::filesystem;

namespace {

using pingwell::testing::HostRun;
using pingwell::testing::ranCleanly;
using pingwell::testing::readBytes;

std::string slurp(const fs::path& path) { return readBytes(path.string()); }

// Runs pingwell-host with the real module and the settings folder in `dir`.
HostRun runHost(const fs::path& dir, const std::string& options, const std::string& script) {
  std::vector<std::string> args = {"--module", PINGWELL_MODULE, "--settings",
                                   (dir / "Settings").string()};
  if (!options.empty()) args.push_back(options);
  return pingwell::testing::runHost(PINGWELL_HOST, dir.string(), args, script);
}

// Every test runs in the sandbox, against a stand-in that answers "ok"
// unless the test says otherwise, in a fresh folder of its own.
class HostWithModule : public ::testing::Test {
 protected:
  void SetUp() override {
    PINGWELL_REQUIRE_SANDBOX();
    standin.reset("ok");
    pingwell::testing::writeBytes(standin.dir() + "/scopes", "");  // every token has all four
  }

  pingwell::testing::StandIn standin;
  pingwell::testing::TempFolder folder{"pingwell-demo"};
  const fs::path dir{folder.path()};
};

// A render node: instances start from the settings file, scene data loads
// and saves, the render posts, and the options (which a render node never
// shows) change nothing.
TEST_F(HostWithModule, RenderNodePostsTheRenderCompletedMessageFromTheSettingsFile) {
  fs::create_directories(dir / "Settings");
  const std::string settings = "xoxb-node-token\nNode Bot\n#renders\n";
  std::ofstream(dir / "Settings" / "slacktoken.txt", std::ios::binary) << settings;
  std::ofstream(dir / "saved.blk", std::ios::binary) << "0.01\n1\n0\n0\n";

  HostRun run = runHost(dir, "--render-node",
                        "create pingwell\n"
                        "load pingwell " +
                            (dir / "saved.blk").string() +
                            "\n"
                            "options pingwell ok token=changed channel=#elsewhere\n"
                            "scene shot_020.lws\n"
                            "render 1 2\n"
                            "save pingwell " +
                            (dir / "resaved.blk").string() + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "MasterInterface: 0, no panel on a render node\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(slurp(dir / "Settings" / "slacktoken.txt"), settings);
  EXPECT_EQ(slurp(dir / "resaved.blk"), "0.00999999978\n1\n0\n0\n0\n0\n0\n0\n");

  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("text"), "shot_020.lws\nRENDER COMPLETED");
  EXPECT_EQ(requests[0].param("channel"), "#renders");
  EXPECT_EQ(requests[0].param("username"), "Node Bot");
  EXPECT_EQ(requests[0].param("token"), "xoxb-node-token");
}

const std::string kDemoOptions =
    "options pingwell ok token=xoxb-demo-token name=\"Render Bot\" channel=\"#render-farm\" "
    "render=1 start=1 done=1";

// `script` with every "@/" standing for `dir`.
std::string inFolder(const fs::path& dir, std::string script) {
  const std::string folder = dir.string() + "/";
  for (size_t at = script.find("@/"); at != std::string::npos; at = script.find("@/", at)) {
    script.replace(at, 2, folder);
    at += folder.size();
  }
  return script;
}

// The body of a message as it has always gone out: the seven members of
// chat.postMessage and the token, nothing of a thread.
std::string plainBody(const std::string& encodedText) {
  return "as_user=false&attachments=null&channel=%23render-farm&icon_emoji=&parse=&text=" +
         encodedText + "&username=Render%20Bot&token=xoxb-demo-token";
}

// A duration as the messages write it: "4 s", "1 min 05 s", "2 h 00 min 09 s".
bool isDuration(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string joined;
  for (std::string word; in >> word;) {
    joined += (words.empty() ? "" : " ") + word;
    words.push_back(word);
  }
  if (joined != text || words.size() < 2 || words.size() > 6 || words.size() % 2 != 0) return false;
  const char* units[] = {"h", "min", "s"};
  for (size_t n = 0, unit = 3 - words.size() / 2; n < words.size(); n += 2, ++unit) {
    if (words[n].find_first_not_of("0123456789") != std::string::npos) return false;
    if (words[n + 1] != units[unit]) return false;
  }
  return true;
}

// `text` is `pattern` with a duration in place of each "<d>".
bool matchesWithDurations(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  size_t p = 0;
  for (;;) {
    const size_t hole = pattern.find("<d>", p);
    const std::string literal = pattern.substr(p, hole == std::string::npos ? hole : hole - p);
    if (text.compare(t, literal.size(), literal) != 0) return false;
    t += literal.size();
    if (hole == std::string::npos) return t == text.size();
    p = hole + 3;
    const size_t end = text.find(" s", t);  // every duration ends in its seconds
    if (end == std::string::npos || !isDuration(text.substr(t, end + 2 - t))) return false;
    t = end + 2;
  }
}

std::vector<std::string> paramNames(const pingwell::testing::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.params) names.push_back(name);
  return names;
}

// With the two additions off, and with a scene saved before they existed
// loaded over an instance that had them on, a render sends what it always
// sent, byte for byte.
TEST_F(HostWithModule, WithoutTheAdditionsEveryRequestIsAsBefore) {
  std::ofstream(dir / "old.blk", std::ios::binary) << "0.01\n1\n1\n1\n";
  HostRun run = runHost(dir, "",
                        inFolder(dir, "create pingwell\n" + kDemoOptions +
                                          "\n"
                                          "scene shot_010.lws\n"
                                          "render 1 1\n"
                                          "options pingwell ok times=1 thread=1\n"
                                          "load pingwell @/old.blk\n"
                                          "render 1 1\n"));
  EXPECT_TRUE(ranCleanly(run));

  const std::string render[] = {
      plainBody("shot_010.lws%0AFrame%20Started%3A%201"),
      plainBody("shot_010.lws%0AFrame%20Rendered%3A%201"),
      plainBody("shot_010.lws%0ARENDER%20COMPLETED"),
  };
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2 * std::size(render));
  for (size_t n = 0; n < requests.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(requests[n].body, render[n % std::size(render)]);
  }
}

TEST_F(HostWithModule, BothAdditionsAreSavedLoadedAndCopiedWithTheScene) {
  HostRun run = runHost(dir, "",
                        inFolder(dir,
                                 "create a\n"
                                 "options a ok render=1 start=0 done=1 times=1 thread=0\n"
                                 "save a @/a1\n"
                                 "create loaded\n"
                                 "load loaded @/a1\n"
                                 "save loaded @/loaded1\n"
                                 "create copied\n"
                                 "copy copied a\n"
                                 "save copied @/copied1\n"
                                 "options a ok times=0 thread=1 alert=45\n"
                                 "save a @/a2\n"
                                 "load loaded @/a2\n"
                                 "save loaded @/loaded2\n"
                                 "copy copied a\n"
                                 "save copied @/copied2\n"));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string timesOnly = "0.00999999978\n1\n0\n1\n1\n0\n0\n0\n";
  // The alert's minutes are the eighth value.
  const std::string threadOnly = "0.00999999978\n1\n0\n1\n0\n1\n0\n45\n";
  for (const char* name : {"a1", "loaded1", "copied1"}) EXPECT_EQ(slurp(dir / name), timesOnly);
  for (const char* name : {"a2", "loaded2", "copied2"}) EXPECT_EQ(slurp(dir / name), threadOnly);
}

// Two renders with the thread switch on: each render's first message opens
// a thread in the channel, the later ones are its replies, the completed one
// is shown in the channel too. The test message in between is no part of it.
TEST_F(HostWithModule, EachRenderPostsIntoAThreadOfItsOwn) {
  HostRun run = runHost(dir, "",
                        "create pingwell\n" + kDemoOptions +
                            " thread=1\n"
                            "scene shot_010.lws\n"
                            "render 1 2\n"
                            "options pingwell cancel test\n"
                            "render 3 3\n"
                            "frame 9\n"
                            "event pingwell 265\n"  // after a completed render: a new one
                            "event pingwell 272\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "message: info Test message sent to #render-farm\n");

  struct Expected {
    const char* text;
    int parent;  // the request whose ts is the thread; -1 for none
    bool broadcast;
  };
  const Expected expected[] = {
      {"shot_010.lws\nFrame Started: 1", -1, false},
      {"shot_010.lws\nFrame Rendered: 1", 0, false},
      {"shot_010.lws\nFrame Started: 2", 0, false},
      {"shot_010.lws\nFrame Rendered: 2", 0, false},
      {"shot_010.lws\nRENDER COMPLETED", 0, true},
      {"voro2 pingwell test message\nshot_010.lws", -1, false},
      {"shot_010.lws\nFrame Started: 3", -1, false},
      {"shot_010.lws\nFrame Rendered: 3", 6, false},
      {"shot_010.lws\nRENDER COMPLETED", 6, true},
      {"shot_010.lws\nFrame Started: 9", -1, false},
      {"shot_010.lws\nFrame Rendered: 9", 9, false},
  };
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t n = 0; n < requests.size(); ++n) {
    SCOPED_TRACE(n);
    const auto& r = requests[n];
    const Expected& e = expected[n];
    EXPECT_EQ(r.param("text"), e.text);
    ASSERT_FALSE(r.replyTs.empty());
    EXPECT_EQ(r.count("thread_ts"), e.parent < 0 ? 0u : 1u);
    EXPECT_EQ(r.param("thread_ts"), e.parent < 0 ? "" : requests[e.parent].replyTs);
    EXPECT_EQ(r.count("reply_broadcast"), e.broadcast ? 1u : 0u);
    EXPECT_EQ(r.param("reply_broadcast"), e.broadcast ? "true" : "");
  }
  const std::vector<std::string> broadcastOrder = {
      "as_user",         "attachments", "channel",   "icon_emoji", "parse",
      "reply_broadcast", "text",        "thread_ts", "username",   "token"};
  EXPECT_EQ(paramNames(requests[4]), broadcastOrder);
}

// The progress message: posted when the render's first frame starts, edited
// as frames are rendered but never twice in 10 s (frames 2 to 8 come too
// soon), edited a last time when the render completes; with the thread
// switch on it is the render's thread.
TEST_F(HostWithModule, ProgressIsOneMessageEditedAtMostEveryTenSeconds) {
  HostRun run = runHost(dir, "",
                        "create pingwell\n" + kDemoOptions +
                            " render=1 start=0 done=0 thread=1 progress=1\n"
                            "scene shot_010.lws\n"
                            "render 1 8\n");
  EXPECT_TRUE(ranCleanly(run));
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 4u);
  const auto& post = requests[0];
  EXPECT_EQ(post.path, "/api/chat.postMessage");
  EXPECT_EQ(post.param("text"), "shot_010.lws\nRendering frame 1 of 8");
  EXPECT_EQ(post.count("thread_ts"), 0u);
  const char* edits[] = {"shot_010.lws\nFrame 1 of 8 rendered (13 %), about 0 s left",
                         "shot_010.lws\nRENDER COMPLETED: 8 frames in 0 s"};
  for (size_t n = 0; n < std::size(edits); ++n) {
    SCOPED_TRACE(n);
    const auto& edit = requests[n + 1];
    EXPECT_EQ(edit.path, "/api/chat.update");
    EXPECT_EQ(paramNames(edit), (std::vector<std::string>{"channel", "text", "ts", "token"}));
    EXPECT_EQ(edit.param("channel"), post.channelId);
    EXPECT_EQ(edit.param("ts"), post.replyTs);
    EXPECT_EQ(edit.param("text").rfind(edits[n], 0), 0u) << edit.param("text");
  }
  // The completed message is a reply of its own, shown in the channel too.
  EXPECT_EQ(requests[3].param("text"), "shot_010.lws\nRENDER COMPLETED");
  EXPECT_EQ(requests[3].param("thread_ts"), post.replyTs);
  EXPECT_EQ(requests[3].param("reply_broadcast"), "true");
}

// A message the service will no longer let be edited ends the edits of that
// render, with one line; the render and its other messages go on.
TEST_F(HostWithModule, ARefusedEditEndsTheEditsOfThatRender) {
  standin.reset("ok,error=message_not_found,ok");
  HostRun run = runHost(dir, "",
                        "create pingwell\n" + kDemoOptions +
                            " render=1 start=0 done=0 progress=1\n"
                            "scene shot_010.lws\n"
                            "render 1 3\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "[pingwell] warning! chat.update checkResponse() failed \"message_not_found\"\n");
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].path, "/api/chat.update");
  EXPECT_EQ(requests[2].param("text"), "shot_010.lws\nRENDER COMPLETED");
}

// With the preview filter applied, the render's first and last frame are
// uploaded in three calls each. The first preview needs the channel's ID,
// which only a reply tells: with the frame-rendered switch off, that
// frame's message is posted first. The token goes to the Web API alone,
// never to the upload address.
// Its replies tell no scopes (as behind a proxy that drops the header), so
// the test message asks for an upload address to tell of previews.
TEST_F(HostWithModule, PreviewsOfTheFirstAndLastFrameAreUploadedIntoTheChannel) {
  pingwell::testing::writeBytes(standin.dir() + "/scopes", "xoxb-demo-token -\n");
  HostRun run = runHost(dir, "",
                        "create pingwell\n" + kDemoOptions +
                            " render=1 start=0 done=0\n"
                            "scene shot_010.lws\n"
                            "filter add\n"
                            "render 1 3 size=320x200\n"
                            "options pingwell cancel test\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "message: info Test message sent to #render-farm: Previews: can be posted\n");
  // The test message has a client of its own: it may go while the last
  // frame's preview is still uploading. Each keeps its own order.
  std::vector<pingwell::testing::RecordedRequest> requests, test;
  for (const auto& r : standin.requests()) {
    const bool ofTheTest = r.param("filename") == "pingwell-check.jpg" ||
                           (r.path == "/api/chat.postMessage" &&
                            r.param("text").rfind("shot_010.lws", 0) != 0);
    (ofTheTest ? test : requests).push_back(r);
  }
  const std::vector<std::string> paths = {
      "/api/chat.postMessage",  "/api/files.getUploadURLExternal",
      "/upload",                "/api/files.completeUploadExternal",
      "/api/chat.postMessage",  "/api/files.getUploadURLExternal",
      "/upload",                "/api/files.completeUploadExternal"};
  ASSERT_EQ(requests.size(), paths.size());
  for (size_t n = 0; n < paths.size(); ++n) {
    EXPECT_EQ(requests[n].path.rfind(paths[n], 0), 0u) << n << " " << requests[n].path;
  }
  ASSERT_EQ(test.size(), 2u);  // the test message, its check
  EXPECT_EQ(test[0].path, "/api/chat.postMessage");
  EXPECT_EQ(test[1].path, "/api/files.getUploadURLExternal");
  EXPECT_EQ(requests[0].param("text"), "shot_010.lws\nFrame Rendered: 1");
  EXPECT_EQ(requests[4].param("text"), "shot_010.lws\nRENDER COMPLETED");
  for (const auto& [first, frame] : {std::pair<size_t, std::string>{1, "1"}, {5, "3"}}) {
    SCOPED_TRACE(frame);
    const auto& address = requests[first];
    const auto& upload = requests[first + 1];
    const auto& complete = requests[first + 2];
    EXPECT_EQ(paramNames(address), (std::vector<std::string>{"filename", "length", "token"}));
    EXPECT_EQ(address.param("filename"), "shot_010_000" + frame + ".jpg");
    ASSERT_TRUE(upload.upload.has_value());
    EXPECT_FALSE(upload.upload->tokenSeen);
    EXPECT_TRUE(upload.upload->lengthOk);
    EXPECT_EQ(upload.header("Authorization"), "");
    EXPECT_EQ(address.param("length"), std::to_string(upload.upload->bytes));
    EXPECT_EQ(standin.uploaded(address.fileId).substr(0, 2), "\xFF\xD8");  // a JPEG
    EXPECT_EQ(paramNames(complete), (std::vector<std::string>{"channel_id", "files", "token"}));
    EXPECT_EQ(complete.param("channel_id"), requests[0].channelId);
    EXPECT_EQ(complete.param("files"),
              "[{\"id\":\"" + address.fileId + "\",\"title\":\"shot_010.lws frame " + frame +
                  "\"}]");
    EXPECT_EQ(complete.error, "");
  }
}

// A preview the service refuses, or whose upload address lies off the
// service's hosts (another host, a user name before the host, plain http),
// ends with one line that says why, before a byte goes to that address; the
// render and its messages go on. A render of one frame: its first frame is
// its last, tried once.
TEST_F(HostWithModule, APreviewThatCannotGoOutIsOneLineAndTheRenderGoesOn) {
  struct Case {
    std::string modes, err, uploadPrefix;
  };
  const std::string offSlack =
      "[pingwell] error preview of shot_010.lws frame 1: the upload address is not an https "
      "address on slack.com\n";
  std::vector<Case> cases = {{"ok,error=missing_scope,ok",
                              "[pingwell] warning! files.getUploadURLExternal checkResponse() "
                              "failed \"missing_scope\": the token lacks files:write\n",
                              ""}};
  for (const char* prefix : {"https://evilslack.com", "https://files.slack.com.evil.example",
                             "https://files.slack.com:443@slack.com", "http://files.slack.com"})
    cases.push_back({std::string("ok,upload_url=") + prefix + ",ok", offSlack, prefix});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    standin.reset(c.modes);
    HostRun run = runHost(dir, "",
                          "create pingwell\n" + kDemoOptions +
                              " render=1 start=0 done=1\n"
                              "scene shot_010.lws\n"
                              "filter add\n"
                              "render 1 1\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 3u);
    if (!c.uploadPrefix.empty()) {
      EXPECT_EQ(requests[1].uploadUrl.rfind(c.uploadPrefix + "/upload/v1/", 0), 0u)
          << requests[1].uploadUrl;
    }
    EXPECT_EQ(requests[2].param("text"), "shot_010.lws\nRENDER COMPLETED");
  }
}

TEST_F(HostWithModule, ARenderWhoseFirstPostFailsTakesTheFirstAcceptedAsItsThread) {
  standin.reset("error=internal_error,ok");
  HostRun run = runHost(dir, "",
                        "create pingwell\n" + kDemoOptions +
                            " thread=1\n"
                            "scene shot_010.lws\n"
                            "render 1 2\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "[pingwell] warning! chat.postMessage checkResponse() failed \"internal_error\"\n");

  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].replyTs, "");
  for (size_t n = 0; n < 2; ++n) EXPECT_EQ(requests[n].count("thread_ts"), 0u) << n;
  for (size_t n = 2; n < requests.size(); ++n) {
    EXPECT_EQ(requests[n].param("thread_ts"), requests[1].replyTs) << n;
  }
  EXPECT_EQ(requests[4].param("reply_broadcast"), "true");
}

// A render node has no panel: the switches come with the scene. Its
// completed message says which machine finished.
TEST_F(HostWithModule, RenderTimesInTheTextsAndTheNodesNameOnARenderNode) {
  fs::create_directories(dir / "Settings");
  std::ofstream(dir / "Settings" / "slacktoken.txt", std::ios::binary)
      << "xoxb-node-token\nNode Bot\n#renders\n";
  std::ofstream(dir / "times.blk", std::ios::binary) << "0.01\n1\n1\n1\n1\n0\n";
  HostRun run = runHost(dir, "--render-node",
                        inFolder(dir,
                                 "create pingwell\n"
                                 "load pingwell @/times.blk\n"
                                 "scene shot_020.lws\n"
                                 "render 1 2\n"));
  EXPECT_TRUE(ranCleanly(run));

  char machine[256] = {};
  ASSERT_EQ(gethostname(machine, sizeof machine - 1), 0);
  ASSERT_NE(machine[0], '\0');
  const std::string patterns[] = {
      "shot_020.lws\nFrame Started: 1",
      "shot_020.lws\nFrame Rendered: 1 (<d>)",
      "shot_020.lws\nFrame Started: 2",
      "shot_020.lws\nFrame Rendered: 2 (<d>)",
      "shot_020.lws\nRENDER COMPLETED\n2 frames in <d>, <d> a frame",
  };
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), std::size(patterns));
  for (size_t n = 0; n < requests.size(); ++n) {
    std::string text = requests[n].param("text");
    if (n + 1 == requests.size()) {
      // The machine's name, on the last line.
      const std::string named = "\n" + std::string(machine);
      ASSERT_GT(text.size(), named.size()) << text;
      EXPECT_EQ(text.substr(text.size() - named.size()), named);
      text.erase(text.size() - named.size());
    }
    EXPECT_TRUE(matchesWithDurations(text, patterns[n])) << requests[n].param("text");
  }
}

// The demo renders twice: as the plug-in always posted, then with render
// times and the thread switched on.
TEST_F(HostWithModule, DemoScriptPostsEveryFrameAndTheEndToTheChannelInRenderOrder) {
  HostRun run = runHost(dir, "", slurp(DEMO_SCRIPT));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // OK in the options panel kept the three texts for later instances.
  EXPECT_EQ(slurp(dir / "Settings" / "slacktoken.txt"),
            "xoxb-demo-token\nRender Bot\n#render-farm\n");

  const std::string expected[] = {
      "shot_010.lws\nFrame Started: 1",
      "shot_010.lws\nFrame Rendered: 1",
      "shot_010.lws\nFrame Started: 2",
      "shot_010.lws\nFrame Rendered: 2",
      "shot_010.lws\nFrame Started: 3",
      "shot_010.lws\nFrame Rendered: 3",
      "shot_010.lws\nRENDER COMPLETED",
      // The second render: its first message opens the thread.
      "shot_010.lws\nFrame Started: 1",
      "shot_010.lws\nFrame Rendered: 1 of 3 (<d>), about <d> left",
      "shot_010.lws\nFrame Started: 2",
      "shot_010.lws\nFrame Rendered: 2 of 3 (<d>), about <d> left",
      "shot_010.lws\nFrame Started: 3",
      "shot_010.lws\nFrame Rendered: 3 of 3 (<d>)",
      "shot_010.lws\nRENDER COMPLETED\n3 frames in <d>, <d> a frame",
      // The third, aborted while frame 2 renders: a thread of its own.
      "shot_010.lws\nFrame Started: 1",
      "shot_010.lws\nFrame Rendered: 1 of 3 (<d>), about <d> left",
      "shot_010.lws\nFrame Started: 2",
      "shot_010.lws\nRENDER ABORTED at frame 2\n1 frame in <d>",
  };
  // The first message of the second and of the third render opens its thread.
  constexpr size_t kSecondParent = 7;
  constexpr size_t kThirdParent = 14;
  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t parent = i < kThirdParent ? kSecondParent : kThirdParent;
    const bool reply = i > parent;
    const bool lastOfItsRender = i + 1 == kThirdParent || i + 1 == requests.size();
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/chat.postMessage");
    EXPECT_TRUE(matchesWithDurations(r.param("text"), expected[i])) << r.param("text");
    EXPECT_EQ(r.param("channel"), "#render-farm");
    EXPECT_EQ(r.param("username"), "Render Bot");
    EXPECT_EQ(r.param("token"), "xoxb-demo-token");
    EXPECT_EQ(r.param("thread_ts"), reply ? requests[parent].replyTs : "");
    EXPECT_EQ(r.count("reply_broadcast"), reply && lastOfItsRender ? 1u : 0u);
  }
}

}  // namespace

// The stall alert through the host and the stand-in.
namespace alert {

using pingwell::testing::RecordedRequest;
using pingwell::testing::ScheduledMessage;

long long unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<RecordedRequest> callsOf(const std::vector<RecordedRequest>& all,
                                     const std::string& method) {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : all)
    if (r.path == "/api/" + method) out.push_back(r);
  return out;
}

std::vector<ScheduledMessage> scheduledFor(const pingwell::testing::StandIn& standin,
                                           const std::string& channel) {
  std::vector<ScheduledMessage> out;
  for (const ScheduledMessage& m : standin.scheduled())
    if (m.channel == channel) out.push_back(m);
  return out;
}

// "<!date^T^{time}|HH:MM UTC>)" with T in [from, to] and HH:MM its time of day.
::testing::AssertionResult endsWithDate(const std::string& text, long long from, long long to) {
  const size_t at = text.rfind("(<!date^");
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no date in " << text;
  const long long t = std::atoll(text.c_str() + at + 8);
  char expected[64];
  std::snprintf(expected, sizeof expected, "(<!date^%lld^{time}|%02lld:%02lld UTC>)", t,
                t % 86400 / 3600, t % 3600 / 60);
  if (t < from || t > to || text.compare(at, std::string::npos, expected) != 0)
    return ::testing::AssertionFailure() << text.substr(at) << " vs " << expected << ", from "
                                         << from << " to " << to;
  return ::testing::AssertionSuccess();
}

}  // namespace alert

// A render with the alert and "Notify": one alert scheduled at its first
// frame, none left after it completes, the mentions on the completion; an
// address looked up once.
TEST_F(HostWithModule, StallAlertIsScheduledAtTheFirstFrameAndDeletedAtTheEnd) {
  standin.addUser("anna@studio.com", "U0ANNA0001");
  const long long before = alert::unixNow();
  HostRun run = runHost(dir, "",
                        "create pingwell\n"
                        "options pingwell ok token=xoxb-alert name=Bot channel=#alert-done "
                        "\"notify=S0WRANGL01, anna@studio.com @here\" alert=3\n"
                        "scene shot.lws\n"
                        "render 1 3\n"
                        "render 1 2\n");
  const long long after = alert::unixNow();
  EXPECT_TRUE(ranCleanly(run));
  const auto requests = standin.requests();
  const auto scheduled = alert::callsOf(requests, "chat.scheduleMessage");
  ASSERT_EQ(scheduled.size(), 2u);  // one a render
  EXPECT_EQ(paramNames(scheduled[0]),
            (std::vector<std::string>{"channel", "post_at", "text", "token"}));
  EXPECT_EQ(scheduled[0].param("channel"), "#alert-done");
  const long long postAt = std::atoll(scheduled[0].param("post_at").c_str());
  EXPECT_GE(postAt, before + 600);  // 3 minutes are taken as 10
  EXPECT_LE(postAt, after + 600);
  const std::string mentions = "<!subteam^S0WRANGL01> <@U0ANNA0001> <!here>";
  const std::string text = scheduled[0].param("text");
  const std::string head =
      "shot.lws\nRENDER STALLED? No word for about 10 min, last seen at frame 1 of 3 ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - mentions.size() - 1), "\n" + mentions);
  EXPECT_TRUE(alert::endsWithDate(text.substr(0, text.size() - mentions.size() - 1), before,
                                  after));
  EXPECT_EQ(alert::callsOf(requests, "users.lookupByEmail").size(), 1u);

  // Each render's alert deleted before its completion, which mentions.
  const auto deletes = alert::callsOf(requests, "chat.deleteScheduledMessage");
  ASSERT_EQ(deletes.size(), 2u);
  const auto held = alert::scheduledFor(standin, "#alert-done");
  ASSERT_GE(held.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    const pingwell::testing::ScheduledMessage& made = held[held.size() - 2 + n];
    EXPECT_EQ(made.state, "deleted") << made.id;
    EXPECT_EQ(deletes[n].param("channel"), made.channelId);
    EXPECT_EQ(deletes[n].param("scheduled_message_id"), made.id);
    EXPECT_EQ(deletes[n].error, "");
  }
  const auto posts = alert::callsOf(requests, "chat.postMessage");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].param("text"), "shot.lws\nRENDER COMPLETED\n" + mentions);
  ASSERT_EQ(requests.size(), 7u);  // lookup, schedule, delete, post; schedule, delete, post
  EXPECT_EQ(requests[2].path, "/api/chat.deleteScheduledMessage");
  EXPECT_EQ(requests[3].path, "/api/chat.postMessage");
}

// A host that crashes during a render leaves its alert with the service,
// due one window after the last frame event, with its text and mentions.
TEST_F(HostWithModule, AHostThatCrashesLeavesItsAlertPending) {
  const long long before = alert::unixNow();
  HostRun run = runHost(dir, "",
                        "create pingwell\n"
                        "options pingwell ok token=xoxb-alert name=Bot channel=#alert-crash "
                        "notify=@here alert=20 thread=1 start=1\n"
                        "scene shot.lws\n"
                        "frame 7\n"
                        "event pingwell 265\n"  // frame started
                        "event pingwell 272\n"  // frame rendered
                        "frame 8\n"
                        "event pingwell 265\n"
                        "crash after=1500\n");  // time for the posting thread to send
  const long long after = alert::unixNow();
  EXPECT_EQ(run.status, 3) << run.err;
  const auto pending = alert::scheduledFor(standin, "#alert-crash");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].state, "pending");
  EXPECT_GE(pending[0].postAt, before + 1200);
  EXPECT_LE(pending[0].postAt, after + 1200);
  const std::string head = "shot.lws\nRENDER STALLED? No word for about 20 min, last seen at frame 7 ";
  EXPECT_EQ(pending[0].text.substr(0, head.size()), head);
  EXPECT_EQ(pending[0].text.substr(pending[0].text.size() - 8), "\n<!here>");
  EXPECT_TRUE(alert::endsWithDate(pending[0].text.substr(0, pending[0].text.size() - 8), before,
                                  after));
  // In the render's thread, shown in the channel too.
  const auto posts = alert::callsOf(standin.requests(), "chat.postMessage");
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(pending[0].threadTs, posts[0].replyTs);
  EXPECT_TRUE(pending[0].replyBroadcast);
}

// A delete the service failed is tried again after the completion, and at
// unload after the artist pasted another token: always with the token that
// scheduled the alert and the channel's ID its scheduling answered.
TEST_F(HostWithModule, AnAlertIsTakenBackWithTheTokenThatScheduledIt) {
  standin.reset("ok,error=internal_error,ok,error=internal_error,ok");
  HostRun run = runHost(dir, "",
                        "create pingwell\n"
                        "options pingwell ok token=xoxb-first name=Bot channel=#alert-token "
                        "alert=10\n"
                        "scene shot.lws\n"
                        "render 1 1\n"
                        "options pingwell ok token=xoxb-second\n"
                        "unload\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string refused =
      "[pingwell] warning! chat.deleteScheduledMessage checkResponse() failed \"internal_error\"\n";
  EXPECT_EQ(run.err, refused + refused);
  const auto requests = standin.requests();
  std::vector<std::string> paths;
  for (const auto& r : requests) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/api/chat.scheduleMessage", "/api/chat.deleteScheduledMessage",
                       "/api/chat.postMessage", "/api/chat.deleteScheduledMessage",
                       "/api/chat.deleteScheduledMessage"}));
  const auto held = alert::scheduledFor(standin, "#alert-token");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].state, "deleted");
  for (const auto& r : alert::callsOf(requests, "chat.deleteScheduledMessage")) {
    EXPECT_EQ(r.param("token"), "xoxb-first");
    EXPECT_EQ(r.param("channel"), held[0].channelId);
  }
}
