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

TEST(HostWithModule, DemoScriptPostsEveryFrameAndTheEndToTheChannelInRenderOrder) {
  PINGWELL_REQUIRE_SANDBOX();
  pingwell::testing::StandIn standin;
  standin.reset("ok");

  std::string pattern = (fs::temp_directory_path() / "pingwell-demo-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  fs::path settings = dir / "Settings";
  std::string cmd = std::string("'") + PINGWELL_HOST + "' --module '" + PINGWELL_MODULE +
                    "' --settings '" + settings.string() + "' '" + DEMO_SCRIPT + "' > '" +
                    (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(slurp(dir / "out"), "");
  EXPECT_EQ(slurp(dir / "err"), "");
  // OK in the options panel kept the three texts for later instances.
  EXPECT_EQ(slurp(settings / "slacktoken.txt"), "xoxb-demo-token\nRender Bot\n#render-farm\n");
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
