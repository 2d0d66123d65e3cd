// The client against the Slack stand-in: real libcurl, real TLS, certificate
// verification on, the production Web API address.
#include "slack/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "slack/api_root.h"
#include "support/standin.h"

namespace pingwell {
namespace {

using nlohmann::json;
using testing::StandIn;
using testing::StderrCapture;

const std::string kToken = "xoxb-SECRET-0123456789";

class Client : public ::testing::Test {
 protected:
  void SetUp() override { standin.reset("ok"); }

  json postHello(SlackClient& client) { return client.chat.postMessage("hello", "#general"); }

  StandIn standin;
};

TEST_F(Client, PostsTheFormBodyToTheMethodsAddress) {
  SlackClient client(kToken, true);
  client.chat.username = "Render Bot";
  const json reply = client.chat.postMessage("shot.lws\nFrame Started: 12", "#renders");
  EXPECT_EQ(reply, json::parse(R"({"ok":true,"channel":"CHC24KDKKQ4","ts":"1700000000.000001"})"));
  EXPECT_EQ(client.session.url, std::string(kWebApiRoot) + "chat.postMessage");

  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/chat.postMessage");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].header("Authorization"), "");  // the token travels in the body only
  EXPECT_EQ(requests[0].body,
            "as_user=false&attachments=null&channel=%23renders&icon_emoji=&parse="
            "&text=shot.lws%0AFrame%20Started%3A%2012&username=Render%20Bot&token=" +
                kToken);
}

TEST_F(Client, EncodesEveryValueSoNoParameterCanBeInjected) {
  const std::string awkward[] = {
      "R&D + Comp",
      "x&token=evil&channel=other",
      "100% = #1; two  blanks",
      "line one\r\nline two\n",
      "quote \" apostrophe ' back\\slash",
      "caf\xC3\xA9 \xE2\x9C\x93 and raw \xFF\x80\xE9",
      std::string("nul\0byte", 8),
  };
  SlackClient client(kToken, true);
  for (const std::string& value : awkward) {
    standin.reset("ok");
    client.chat.username = value;
    client.chat.iconEmoji = value;
    client.chat.parse = value;
    client.chat.postMessage(value, value);

    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u) << value;
    const auto& r = requests[0];
    for (const char* name : {"text", "channel", "username", "icon_emoji", "parse"}) {
      EXPECT_EQ(r.count(name), 1u) << name << " for " << value;
      EXPECT_EQ(r.param(name), value) << name;
    }
    EXPECT_EQ(r.count("token"), 1u) << value;
    EXPECT_EQ(r.param("token"), kToken);
    EXPECT_EQ(r.params.size(), 8u) << value;
  }
}

TEST_F(Client, AttachmentsGoWithOneCallOnlyAsTheirJsonText) {
  SlackClient client(kToken, true);
  client.chat.attachments = json::array({{{"text", "a&b \xFF"}, {"color", "#36a64f"}}});
  const std::string sent = "[{\"color\":\"#36a64f\",\"text\":\"a&b \xFF\"}]";
  client.chat.postMessage("one", "#c");
  EXPECT_TRUE(client.chat.attachments.is_null());
  client.chat.postMessage("two", "#c");

  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].param("attachments"), sent);
  EXPECT_EQ(requests[1].param("attachments"), "null");
}

// The parameter object is reused from one message to the next: a reply in
// a thread must not leave its two keys behind for the messages after it.
TEST_F(Client, ThreadKeysGoOnlyWithAThreadAndLeaveTheNextBodyAsBefore) {
  SlackClient client(kToken, true);
  client.chat.username = "Render Bot";
  client.chat.postMessage("one", "#c");
  client.chat.threadTs = "1700000000.000001";
  client.chat.replyBroadcast = true;
  client.chat.postMessage("two", "#c");
  client.chat.replyBroadcast = false;
  client.chat.threadTs = "17&channel=x";
  client.chat.postMessage("three", "#c");
  client.chat.threadTs.clear();
  client.chat.replyBroadcast = true;  // no thread: nothing to broadcast from
  client.chat.postMessage("one", "#c");

  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string plain =
      "as_user=false&attachments=null&channel=%23c&icon_emoji=&parse=&text=one"
      "&username=Render%20Bot&token=" +
      kToken;
  EXPECT_EQ(requests[0].body, plain);
  EXPECT_EQ(requests[1].body,
            "as_user=false&attachments=null&channel=%23c&icon_emoji=&parse=&reply_broadcast=true"
            "&text=two&thread_ts=1700000000.000001&username=Render%20Bot&token=" +
                kToken);
  EXPECT_EQ(requests[2].param("thread_ts"), "17&channel=x");
  EXPECT_EQ(requests[2].count("channel"), 1u);
  EXPECT_EQ(requests[2].count("reply_broadcast"), 0u);
  EXPECT_EQ(requests[3].body, plain);
}

TEST_F(Client, ChannelArgumentWinsOverTheMemberWithoutChangingIt) {
  SlackClient client(kToken, true);
  client.chat.channel = "#default";
  client.chat.asUser = true;
  client.chat.postMessage("a", "#other");
  client.chat.postMessage("b", "");
  EXPECT_EQ(client.chat.channel, "#default");
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].param("channel"), "#other");
  EXPECT_EQ(requests[1].param("channel"), "#default");
  EXPECT_EQ(requests[1].param("as_user"), "true");
}

TEST_F(Client, NoChannelIsRefusedBeforeAnythingIsSent) {
  for (const bool throwing : {true, false}) {
    SlackClient client(kToken, throwing);
    client.chat.attachments = json::array({1});
    try {
      client.chat.postMessage("text", "");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "channel is not set");
    }
    EXPECT_EQ(client.chat.attachments, json::array({1}));
  }
  EXPECT_TRUE(standin.requests().empty());
}

// A body sent after "Expect: 100-continue" waits a round trip for the
// server's go-ahead; a message of many kilobytes must go at once.
TEST_F(Client, ALongMessageGoesWithoutWaitingForAGoAhead) {
  SlackClient client(kToken, true);
  const std::string text(40000, 'x');
  client.chat.postMessage(text, "#renders");
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Expect"), "");
  EXPECT_EQ(requests[0].param("text"), text);
}

TEST_F(Client, ManyPostsShareOneConnection) {
  const int before = standin.connections();
  SlackClient client(kToken, true);
  for (int i = 0; i < 5; ++i) postHello(client);
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) EXPECT_EQ(r.connection, requests[0].connection);
  EXPECT_EQ(standin.connections() - before, 1);
}

// What each kind of reply does to a client that throws its errors: the outcome
// the caller sees, the lines on stderr, and that the next post goes through.
TEST_F(Client, EveryFailingReplyEndsInItsOwnOutcomeAndLeavesTheClientUsable) {
  enum class Outcome { Returns, Throws, ParseError };
  const struct {
    const char* mode;
    Outcome outcome;
    std::string what;    // start of the exception's message
    std::string stderr;  // exactly what is written
  } cases[] = {
      {"error=invalid_auth", Outcome::Returns, "",
       "[pingwell] warning! chat.postMessage checkResponse() failed \"invalid_auth\"\n"},
      {"okfalse", Outcome::Throws, "checkResponse() unknown error.", ""},
      {"okstring", Outcome::Throws, "checkResponse() unknown error.", ""},
      {"array", Outcome::Returns, "", ""},
      {"nook", Outcome::Returns, "", ""},
      {"large", Outcome::Returns, "", ""},
      {"html503", Outcome::ParseError, "[json.exception.parse_error", ""},
      {"empty", Outcome::ParseError, "[json.exception.parse_error", ""},
      {"cutoff", Outcome::ParseError, "[json.exception.parse_error", ""},
      {"redirect", Outcome::ParseError, "[json.exception.parse_error", ""},
      {"close", Outcome::Throws, "curl_easy_perform() failed ", ""},
  };
  SlackClient client(kToken, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    standin.reset(std::string(c.mode) + ",ok");
    StderrCapture err;
    try {
      postHello(client);
      EXPECT_EQ(c.outcome, Outcome::Returns);
    } catch (const nlohmann::json::parse_error& e) {
      EXPECT_EQ(c.outcome, Outcome::ParseError);
      EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.outcome, Outcome::Throws);
      EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    }
    EXPECT_EQ(err.text(), c.stderr);
    // The lock is free, and a redirect is not followed.
    EXPECT_EQ(postHello(client),
              json::parse(R"({"ok":true,"channel":"CLZ0VDQC6MU","ts":"1700000000.000002"})"));
    EXPECT_EQ(standin.requests().size(), 2u);
  }
}

// What sendMessage tells its caller of each kind of reply, instead of a throw.
TEST_F(Client, SendMessageTellsWhatCameOfThePost) {
  using Kind = PostOutcome::Kind;
  const struct {
    const char* mode;
    Kind kind;
    std::string errorName;
    std::string failure;  // start of the failure text
    std::optional<long> retryAfter;
  } cases[] = {
      {"ok", Kind::Sent, "", "", std::nullopt},
      {"error=not_in_channel", Kind::ServiceError, "not_in_channel", "", std::nullopt},
      {"ratelimited=7", Kind::ServiceError, "ratelimited", "", 7},
      {"ratelimited", Kind::ServiceError, "ratelimited", "", 1},
      {"okfalse", Kind::UnconfirmedReply, "", "checkResponse() unknown error.", std::nullopt},
      {"nook", Kind::UnconfirmedReply, "", "", std::nullopt},
      {"html503", Kind::UnreadableReply, "", "[json.exception.parse_error", std::nullopt},
      {"close", Kind::TransferFailure, "", "curl_easy_perform() failed ", std::nullopt},
  };
  SlackClient client(kToken, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    standin.reset(c.mode);
    StderrCapture err;
    const PostOutcome outcome = client.chat.sendMessage("hello", "#general");
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.errorName, c.errorName);
    EXPECT_EQ(outcome.failure.rfind(c.failure, 0), 0u) << outcome.failure;
    EXPECT_EQ(outcome.retryAfterSeconds, c.retryAfter);
    EXPECT_EQ(outcome.reachedService(), true);
  }
  client.chat.channel.clear();
  const PostOutcome unsent = client.chat.sendMessage("hello", "");
  EXPECT_EQ(unsent.kind, Kind::NotSent);
  EXPECT_EQ(unsent.failure, "channel is not set");
  EXPECT_FALSE(unsent.reachedService());
}

TEST_F(Client, WithoutThrowingAFailedTransferIsWrittenAndThenTheParserSpeaks) {
  SlackClient client(kToken, false);
  standin.reset("close,ok");
  StderrCapture err;
  EXPECT_THROW(postHello(client), nlohmann::json::parse_error);
  const std::string text = err.text();
  const std::string first = "[pingwell] curl_easy_perform() failed ";
  const std::string second = "[pingwell] error curl_easy_perform() failed ";
  ASSERT_EQ(text.rfind(first, 0), 0u) << text;
  EXPECT_EQ(text.find("failed curl_easy_perform()"), std::string::npos) << text;
  const auto secondAt = text.find('\n') + 1;
  EXPECT_EQ(text.compare(secondAt, second.size(), second), 0) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  EXPECT_NE(client.session.lastResult, 0);
  EXPECT_EQ(postHello(client),
            json::parse(R"({"ok":true,"channel":"CLZ0VDQC6MU","ts":"1700000000.000002"})"));
  EXPECT_EQ(client.session.lastResult, 0);
}

TEST_F(Client, WithoutThrowingAnUnnamedFailureIsWrittenAndTheReplyReturned) {
  SlackClient client(kToken, false);
  standin.reset("okfalse");
  StderrCapture err;
  EXPECT_EQ(postHello(client), json::parse(R"({"ok":false})"));
  EXPECT_EQ(err.text(), "[pingwell] error checkResponse() unknown error.\n");
}

TEST_F(Client, AServerThatEchoesTheTokenCannotBringItOntoTheErrorStream) {
  SlackClient client(kToken, true);
  standin.reset("error=bad token " + kToken);
  StderrCapture err;
  postHello(client);
  EXPECT_EQ(err.text(),
            "[pingwell] warning! chat.postMessage checkResponse() failed \"bad token ***\"\n");
}

TEST_F(Client, StalledServerEndsWithinTheTimeout) {
  SlackClient client(kToken, true);
  standin.reset("stall,ok");
  try {
    postHello(client);
    ADD_FAILURE() << "a stalled server was taken for an answer";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "curl_easy_perform() failed Timeout was reached");
  }
  EXPECT_EQ(postHello(client),
            json::parse(R"({"ok":true,"channel":"CLZ0VDQC6MU","ts":"1700000000.000002"})"));
}

}  // namespace
}  // namespace pingwell
