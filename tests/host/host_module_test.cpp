// The demo's session end to end: pingwell-host with the real module renders
// three frames, and the local Slack stand-in receives the messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/standin.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs pingwell-host with the real module; status, standard output and
// error.
struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome runHost(const fs::path& dir, const std::string& options, const std::string& script) {
  std::ofstream(dir / "script", std::ios::binary) << script;
  std::string cmd = std::string("'") + PINGWELL_HOST + "' --module '" + PINGWELL_MODULE +
                    "' --settings '" + (dir / "Settings").string() + "' " + options + " '" +
                    (dir / "script").string() + "' > '" + (dir / "out").string() + "' 2> '" +
                    (dir / "err").string() + "'";
  int raw = std::system(cmd.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  return run;
}

fs::path freshFolder() {
  std::string pattern = (fs::temp_directory_path() / "pingwell-demo-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// A render node: instances start from the settings file, scene data loads
// and saves, the render posts, and the options (which a render node never
// shows) change nothing.
TEST(HostWithModule, RenderNodePostsTheRenderCompletedMessageFromTheSettingsFile) {
  PINGWELL_REQUIRE_SANDBOX();
  pingwell::testing::StandIn standin;
  standin.reset("ok");
  const fs::path dir = freshFolder();
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir / "Settings");
  const std::string settings = "xoxb-node-token\nNode Bot\n#renders\n";
  std::ofstream(dir / "Settings" / "slacktoken.txt", std::ios::binary) << settings;
  std::ofstream(dir / "saved.blk", std::ios::binary) << "0.01\n1\n0\n0\n";

  Outcome run = runHost(dir, "--render-node",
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
  EXPECT_EQ(slurp(dir / "resaved.blk"), "0.00999999978\n1\n0\n0\n");
  fs::remove_all(dir);

  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("text"), "shot_020.lws\nRENDER COMPLETED");
  EXPECT_EQ(requests[0].param("channel"), "#renders");
  EXPECT_EQ(requests[0].param("username"), "Node Bot");
  EXPECT_EQ(requests[0].param("token"), "xoxb-node-token");
}

TEST(HostWithModule, DemoScriptPostsEveryFrameAndTheEndToTheChannelInRenderOrder) {
  PINGWELL_REQUIRE_SANDBOX();
  pingwell::testing::StandIn standin;
  standin.reset("ok");
  const fs::path dir = freshFolder();
  ASSERT_FALSE(dir.empty());
  Outcome run = runHost(dir, "", slurp(DEMO_SCRIPT));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // OK in the options panel kept the three texts for later instances.
  EXPECT_EQ(slurp(dir / "Settings" / "slacktoken.txt"),
            "xoxb-demo-token\nRender Bot\n#render-farm\n");
  fs::remove_all(dir);

  const char* expected[] = {
      "shot_010.lws\nFrame Started: 1", "shot_010.lws\nFrame Rendered: 1",
      "shot_010.lws\nFrame Started: 2", "shot_010.lws\nFrame Rendered: 2",
      "shot_010.lws\nFrame Started: 3", "shot_010.lws\nFrame Rendered: 3",
      "shot_010.lws\nRENDER COMPLETED",
  };
  auto requests = standin.requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/chat.postMessage");
    EXPECT_EQ(r.param("text"), expected[i]);
    EXPECT_EQ(r.param("channel"), "#render-farm");
    EXPECT_EQ(r.param("username"), "Render Bot");
    EXPECT_EQ(r.param("token"), "xoxb-demo-token");
  }
}

}  // namespace
