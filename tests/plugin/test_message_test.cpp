// Send Test Message through the real client to the Slack stand-in: what the
// artist is told of the token's scopes, which the reply's x-oauth-scopes
// header names, and the requests that costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "plugin/options_panel/test_message.h"
#include "plugin/previews/frame_previews.h"
#include "support/files.h"
#include "support/standin.h"

namespace pingwell {
namespace {

using testing::FakeHost;
using testing::StandIn;
using testing::StderrCapture;

const std::string kToken = "xoxb-SCOPE-3333-secret";

TEST(TestMessage, NamesTheScopesTheTokenLacksFromItsOwnReply) {
  PINGWELL_REQUIRE_SANDBOX();
  FakeHost host;
  host.keepServices();
  StandIn standin;
  const std::string sent = "Test message sent to #renders";
  const std::string lacking =
      "The token lacks chat:write.customize (the poster name), files:write (previews), "
      "users:read.email (e-mail addresses in Notify)";
  struct Case {
    const char* what;
    const char* scopes;  // the stand-in's line for the token; "" for its default, all four
    const char* mode;
    bool filter;  // a preview filter applied
    std::string shown;
    std::vector<std::string> paths;
  };
  const std::string post = "/api/chat.postMessage";
  const Case cases[] = {
      {"chat:write alone", "chat:write", "ok", false, "info " + sent + ": " + lacking, {post}},
      {"chat:write alone, previews", "chat:write", "ok", true,
       "info " + sent + ": " + lacking + "; Previews: the token lacks files:write", {post}},
      {"every scope", "", "ok", false, "info " + sent, {post}},
      {"every scope, in another order, previews",
       "users:read.email, files:write,chat:write.customize,chat:write", "ok", true,
       "info " + sent + ": Previews: can be posted", {post}},
      // A proxy may drop the header: nothing is said of scopes, and the
      // previews are asked about as before.
      {"no header, previews", "-", "ok", true, "info " + sent + ": Previews: can be posted",
       {post, "/api/files.getUploadURLExternal"}},
      {"not sent", "chat:write", "error=invalid_auth", true,
       "error Test message not sent: invalid_auth", {post}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin.reset(c.mode);
    testing::writeBytes(standin.dir() + "/scopes",
                        *c.scopes ? kToken + " " + c.scopes + "\n" : std::string());
    if (c.filter) FramePreviews::instance().filterAdded();
    host.shown.clear();
    StderrCapture stderrLines;
    showTestOutcome(sendTestMessage(kToken, "Render Bot", "#renders"));
    const std::string said = stderrLines.stop();
    if (c.filter) FramePreviews::instance().filterRemoved();
    EXPECT_EQ(host.shown, std::vector<std::string>{c.shown});
    const size_t detail = c.shown.find(": ");
    if (c.shown.rfind("info ", 0) == 0) {
      const std::string line = detail == std::string::npos
                                   ? c.shown.substr(5)
                                   : c.shown.substr(5, detail - 5) + "; " + c.shown.substr(detail + 2);
      EXPECT_EQ(said, "[pingwell] " + line + "\n");
    }
    std::vector<std::string> paths;
    for (const auto& request : standin.requests()) paths.push_back(request.path);
    EXPECT_EQ(paths, c.paths);
  }
  testing::writeBytes(standin.dir() + "/scopes", "");
}

}  // namespace
}  // namespace pingwell
