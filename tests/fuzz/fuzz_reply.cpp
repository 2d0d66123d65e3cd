// The reply handling after a transfer, on arbitrary reply bytes: parse the
// body as JSON, then check it, with both error rules. The client's reader
// returns the library's document, of the same types, or throws the library's
// exception with the same message. A reply that is not JSON ends in the
// parser's exception; the check may write a line and, with the throwing rule
// only, throw "checkResponse() unknown error.".
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "slack/client.h"
#include "slack/reply_check.h"
#include "slack/reply_parse.h"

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

// The same tree: equal values of the same type at every node (json's ==
// takes 5 and 5u for equal). Walked with a stack of its own, as the
// library's document may be far deeper than the fuzzer's stack allows.
bool sameTree(const nlohmann::json& a, const nlohmann::json& b) {
  std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (!x->is_structured()) {
      if (*x != *y) return false;
      continue;
    }
    for (auto ix = x->cbegin(), iy = y->cbegin(); ix != x->cend(); ++ix, ++iy) {
      if (x->is_object() && ix.key() != iy.key()) return false;
      pending.emplace_back(&*ix, &*iy);
    }
  }
  return true;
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
  std::string libraryError;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    libraryError = e.what();  // parse_error, or out_of_range for a number past
                              // double's range: the client lets both through
  }
  try {
    const nlohmann::json ours = pingwell::parseReply(body);
    FUZZ_CHECK(libraryError.empty());
    FUZZ_CHECK(sameTree(ours, reply));
  } catch (const nlohmann::json::exception& e) {
    FUZZ_CHECK(libraryError == e.what());
  }
  if (!libraryError.empty()) return 0;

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
