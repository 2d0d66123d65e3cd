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

using pingwell::ReplyVerdict;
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

void check(SlackClient& client, const nlohmann::json& reply, ReplyVerdict::Kind kind) {
  try {
    client.checkResponse("chat.postMessage", reply);
  } catch (const std::runtime_error& failure) {
    FUZZ_CHECK(client.throwErrors);
    FUZZ_CHECK(kind == ReplyVerdict::Kind::UnknownError);
    FUZZ_CHECK(std::string(failure.what()) == "checkResponse() unknown error.");
    return;
  }
  // Only the throwing rule with an unnamed error throws.
  FUZZ_CHECK(!client.throwErrors || kind != ReplyVerdict::Kind::UnknownError);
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

  const ReplyVerdict verdict = pingwell::judgeReply(reply);
  const bool hasOk = reply.is_object() && reply.contains("ok");
  const bool okIsTrue = hasOk && reply["ok"].is_boolean() && reply["ok"].get<bool>();
  if (!hasOk || okIsTrue) {
    FUZZ_CHECK(verdict.kind == ReplyVerdict::Kind::Passed);
  } else {
    FUZZ_CHECK(verdict.kind == (reply.contains("error") ? ReplyVerdict::Kind::NamedError
                                                        : ReplyVerdict::Kind::UnknownError));
  }

  check(throwingClient(), reply, verdict.kind);
  check(loggingClient(), reply, verdict.kind);
  return 0;
}
