// The reply handling after a transfer, on arbitrary reply bytes: parse the
// body as JSON, then check it, with both error rules. A reply that is not
// JSON ends in the parser's exception; the check may write a line and, with
// the throwing rule only, throw "checkResponse() unknown error.".
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "slack/client.h"
#include "slack/reply_check.h"

namespace {

using pingwell::PostOutcome;
using pingwell::SlackClient;

// Constructing a client does no I/O; it only prepares the libcurl handle.
SlackClient& throwingClient() {
  static SlackClient client("xoxb-fuzz-token", true);
  return client;
}
SlackClient& loggingClient() {
  static SlackClient client("xoxb-fuzz-token", false);
  return client;
}

// An "ok" that is not true and no "error": the one outcome checkResponse may
// throw for.
bool unnamedFailure(const PostOutcome& outcome) {
  return outcome.kind == PostOutcome::Kind::UnconfirmedReply && !outcome.failure.empty();
}

void check(SlackClient& client, const nlohmann::json& reply, const PostOutcome& outcome) {
  try {
    client.checkResponse("chat.postMessage", reply);
  } catch (const std::runtime_error& failure) {
    FUZZ_CHECK(client.throwErrors);
    FUZZ_CHECK(unnamedFailure(outcome));
    FUZZ_CHECK(std::string(failure.what()) == "checkResponse() unknown error.");
    return;
  }
  // Only the throwing rule with an unnamed error throws.
  FUZZ_CHECK(!client.throwErrors || !unnamedFailure(outcome));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    return 0;  // parse_error, or out_of_range for a number past double's range:
               // the client lets both through to its caller
  }

  const PostOutcome outcome = pingwell::judgeReply("chat.postMessage", reply);
  const bool hasOk = reply.is_object() && reply.contains("ok");
  const bool okIsTrue = hasOk && reply["ok"].is_boolean() && reply["ok"].get<bool>();
  if (!hasOk) {
    FUZZ_CHECK(outcome.kind == PostOutcome::Kind::UnconfirmedReply && outcome.failure.empty());
  } else if (okIsTrue) {
    FUZZ_CHECK(outcome.kind == PostOutcome::Kind::Sent);
  } else if (reply.contains("error")) {
    FUZZ_CHECK(outcome.kind == PostOutcome::Kind::ServiceError);
  } else {
    FUZZ_CHECK(unnamedFailure(outcome));
  }

  check(throwingClient(), reply, outcome);
  check(loggingClient(), reply, outcome);
  return 0;
}
