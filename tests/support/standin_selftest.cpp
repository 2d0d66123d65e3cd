// Checks the test harness with plain libcurl and its default settings (peer
// and host verification on), the way the client uses it.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "standin.h"

namespace {

using pingwell::testing::Pairs;
using pingwell::testing::StandIn;
using pingwell::testing::StderrCapture;

constexpr const char* kPostUrl = "https://slack.com/api/chat.postMessage";
constexpr const char* kUpdateUrl = "https://slack.com/api/chat.update";
constexpr const char* kGetUploadUrl = "https://slack.com/api/files.getUploadURLExternal";
constexpr const char* kCompleteUrl = "https://slack.com/api/files.completeUploadExternal";

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One easy handle, kept across posts so that its connection can be reused.
class Poster {
 public:
  Poster() : handle_(curl_easy_init()) {
    if (!handle_) throw std::runtime_error("curl_easy_init failed");
  }

  Reply post(const std::string& body, long timeoutMs = 30000, const char* url = kPostUrl) {
    return send(url, body, timeoutMs);
  }

  // The bytes as they are, with one extra header line when one is given.
  Reply upload(const std::string& url, const std::string& bytes, const char* header = nullptr) {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    if (header != nullptr) headers = curl_slist_append(headers, header);
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headers);
    const Reply reply = send(url.c_str(), bytes, 30000);
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return reply;
  }

 private:
  Reply send(const char* url, const std::string& body, long timeoutMs) {
    Reply reply;
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    reply.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }

  struct Cleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };
  std::unique_ptr<CURL, Cleanup> handle_;
};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Inside the sandbox only, with a stand-in whose record starts empty.
class StandInServer : public ::testing::Test {
 protected:
  void SetUp() override {
    PINGWELL_REQUIRE_SANDBOX();
    standIn.reset("ok");
  }
  StandIn standIn;
};

TEST_F(StandInServer, RecordsTheExactBytesOfAVerifiedPost) {
  const std::string body =
      "channel=%23render-farm&text=caf%C3%A9+%26+%3D%0Aend%FF%80&text=second"
      "&empty=&bare&a+b%2Bc=%25zz%2&&token=xoxb-1";
  const Reply reply = Poster().post(body);
  ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true,"channel":"CEF7U33K212","ts":"1700000000.000001"})");

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.channelId, "CEF7U33K212");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/chat.postMessage");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.header("HOST"), "slack.com");
  const Pairs expected = {
      {"channel", "#render-farm"},
      {"text", "caf\xC3\xA9 & =\nend\xFF\x80"},
      {"text", "second"},
      {"empty", ""},
      {"bare", ""},
      {"a b+c", "%zz%2"},  // malformed escapes stay as they are
      {"token", "xoxb-1"},
  };
  EXPECT_EQ(r.params, expected);
  EXPECT_EQ(r.count("text"), 2u);
  EXPECT_EQ(r.param("text"), "caf\xC3\xA9 & =\nend\xFF\x80");
  EXPECT_EQ(r.param("missing"), "");
}

TEST_F(StandInServer, PostsOnOneHandleShareOneConnection) {
  const int before = standIn.connections();

  Poster poster;
  for (int i = 0; i < 3; ++i) {
    const Reply reply = poster.post("text=" + std::to_string(i));
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  }
  Poster other;
  ASSERT_EQ(other.post("text=3").code, CURLE_OK);

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
  EXPECT_NE(requests[3].connection, requests[0].connection);
  EXPECT_EQ(standIn.connections(), before + 2);
}

TEST_F(StandInServer, ModesAnswerInTurnAndTheLastOneRepeats) {
  struct Case {
    long status;
    std::string body;  // exact, or a prefix when prefixOnly
    bool prefixOnly = false;
  };
  const Case cases[] = {
      {200, R"({"ok":false,"error":"channel_not_found"})"},
      {200, R"({"ok":false})"},
      {200, "[1,2]"},
      {200, R"({"channel":"C1"})"},
      {200, R"({"ok":"true"})"},
      {503, "<!DOCTYPE html>", true},
      {200, ""},
      {200, R"({"ok":tr)"},
      {302, "<!DOCTYPE html>", true},
      {200, R"({"ok":true,"padding":"xxxx)", true},
      {200, R"({"ok":true,"padding":"xxxx)", true},  // the last mode repeats
  };
  standIn.reset(
      "error=channel_not_found, okfalse\narray,nook,okstring,html503,empty,cutoff,redirect,large");

  Poster poster;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const Reply reply = poster.post("n=" + std::to_string(i));
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, cases[i].status);
    if (cases[i].prefixOnly) {
      EXPECT_EQ(reply.body.rfind(cases[i].body, 0), 0u) << reply.body.substr(0, 80);
    } else {
      EXPECT_EQ(reply.body, cases[i].body);
    }
  }
  const Reply last = poster.post("n=last");
  EXPECT_GT(last.body.size(), 5'000'000u);
  EXPECT_TRUE(nlohmann::json::parse(last.body).at("ok").get<bool>());

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(requests[i].param("n"), std::to_string(i));
  }
  // Every reply kept the connection open.
  EXPECT_EQ(requests.back().connection, requests.front().connection);
}

TEST_F(StandInServer, RedirectPointsAwayAndIsNotFollowedByDefault) {
  standIn.reset("redirect");
  const Reply reply = Poster().post("text=x");
  ASSERT_EQ(reply.code, CURLE_OK);
  EXPECT_EQ(reply.status, 302);
  EXPECT_NE(reply.headers.find("Location: https://elsewhere.example/api/chat.postMessage\r\n"),
            std::string::npos)
      << reply.headers;
  EXPECT_EQ(standIn.requests().size(), 1u);
}

TEST_F(StandInServer, BrokenTransfersFailInLibcurlButAreRecorded) {
  standIn.reset("close,stall,ok");

  const Reply closed = Poster().post("text=close");
  EXPECT_NE(closed.code, CURLE_OK);
  EXPECT_TRUE(closed.code == CURLE_PARTIAL_FILE || closed.code == CURLE_RECV_ERROR)
      << curl_easy_strerror(closed.code);

  const Reply stalled = Poster().post("text=stall", 1000);
  EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(stalled.code);

  // The stalled connection is still held; another one is served anyway.
  const Reply after = Poster().post("text=after");
  EXPECT_EQ(after.code, CURLE_OK) << curl_easy_strerror(after.code);
  EXPECT_EQ(after.body, R"({"ok":true,"ts":"1700000000.000003"})");

  std::vector<std::string> texts;
  for (const auto& request : standIn.requests()) texts.push_back(request.param("text"));
  EXPECT_EQ(texts, (std::vector<std::string>{"close", "stall", "after"}));
}

// What tools/show_channel prints for the stand-in's record.
std::string showChannel(const StandIn& standIn) {
  const std::string command =
      std::string(PINGWELL_TOOLS_DIR "/show_channel '") + standIn.dir() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  return out;
}

// The letter and 10 of [0-9A-Z], as the service's channel and file IDs.
bool isId(char letter, const std::string& id) {
  if (id.size() != 11 || id[0] != letter) return false;
  for (const char c : id.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string field(const Reply& reply, const char* name) {
  return nlohmann::json::parse(reply.body).at(name).get<std::string>();
}

TEST_F(StandInServer, ChatUpdateEditsOnlyAMessageItGaveOutAndShowChannelShowsItInPlace) {
  standIn.reset("ok,ok,ok,ok,ok,ok,error=cant_update_message,ok");
  Poster poster;
  auto update = [&poster](const std::string& channel, const std::string& ts,
                          const std::string& text) {
    return poster.post("channel=" + channel + "&ts=" + ts + "&text=" + text + "&token=xoxb-1",
                       30000, kUpdateUrl);
  };
  const Reply first =
      poster.post("channel=%23renders&text=Frame+1&username=Render+Bot&token=xoxb-1");
  const std::string id = field(first, "channel");
  EXPECT_TRUE(isId('C', id)) << id;
  EXPECT_EQ(first.body, R"({"ok":true,"channel":")" + id + R"(","ts":"1700000000.000001"})");
  // The same channel without its "#"; another channel gets another ID.
  EXPECT_EQ(
      field(poster.post("channel=renders&text=second&thread_ts=1700000000.000001"), "channel"), id);
  EXPECT_NE(field(poster.post("channel=%23elsewhere&text=other"), "channel"), id);

  EXPECT_EQ(update(id, "1700000000.000001", "Frame+2").body,
            R"({"ok":true,"channel":")" + id + R"(","ts":"1700000000.000001","text":"Frame 2"})");
  EXPECT_EQ(update("%23renders", "1700000000.000001", "x").body,
            R"({"ok":false,"error":"channel_not_found"})")
      << "a channel name is no ID";
  EXPECT_EQ(update(id, "1700000000.000003", "x").body,
            R"({"ok":false,"error":"message_not_found"})")
      << "that ts is a message in another channel";
  EXPECT_EQ(update(id, "1700000000.000001", "Frame+3").body,
            R"({"ok":false,"error":"cant_update_message"})")
      << "the mode decides first";
  EXPECT_EQ(field(update(id, "1700000000.000001", "Frame+4"), "text"), "Frame 4");
  EXPECT_EQ(field(update(id, "1700000000.000002", "second%2C+edited"), "ts"), "1700000000.000002");
  // An ID given out stands for its channel.
  EXPECT_EQ(field(poster.post("channel=" + id + "&text=by+id"), "channel"), id);

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests[0].channelId, id);
  EXPECT_EQ(requests[3].replyTs, "1700000000.000001");
  EXPECT_EQ(requests[3].channelId, id);
  EXPECT_EQ(requests[4].error, "channel_not_found");
  EXPECT_EQ(requests[4].replyTs, "");
  EXPECT_EQ(requests[4].channelId, "");
  EXPECT_EQ(requests[5].error, "message_not_found");
  EXPECT_EQ(requests[6].error, "cant_update_message");

  EXPECT_EQ(showChannel(standIn),
            "#renders  Render Bot  (edited, 2 edits)\n"
            "    Frame 4\n"
            "    1 reply\n"
            "        (no name)  (edited, 1 edit)\n"
            "            second, edited\n"
            "\n"
            "#elsewhere  (no name)\n"
            "    other\n"
            "\n"
            "(5) edit of 1700000000.000001 in #renders not accepted: channel_not_found\n"
            "\n"
            "(6) edit of 1700000000.000003 in #renders not accepted: message_not_found\n"
            "\n"
            "(7) edit of 1700000000.000001 in #renders not accepted: cant_update_message\n"
            "\n"
            "#renders  (no name)\n"
            "    by id\n");
}

// A JPEG's start and end around 412 KB of scan data: 1920 x 1080.
std::string fakeJpeg() {
  constexpr std::size_t kBytes = 421888;
  std::string b("\xFF\xD8", 2);
  b.append("\xFF\xC0\x00\x11\x08\x04\x38\x07\x80\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  b.append("\xFF\xDA", 2);
  while (b.size() < kBytes - 2) b.push_back(static_cast<char>((b.size() * 7 + 3) & 0xFF));
  b.append("\xFF\xD9", 2);
  return b;
}

TEST_F(StandInServer, UploadNeedsTheAnnouncedLengthAndNoTokenAndShowsWhereItWasCompleted) {
  constexpr const char* kToken = "xoxb-upload-secret-77";
  const std::string token = kToken;
  standIn.reset("error=missing_scope,ok");
  Poster poster;
  const std::string jpeg = fakeJpeg();
  const std::string announce =
      "filename=shot_0001.jpg&length=" + std::to_string(jpeg.size()) + "&token=" + token;

  EXPECT_EQ(poster.post(announce, 30000, kGetUploadUrl).body,
            R"({"ok":false,"error":"missing_scope"})");
  const std::string channel = field(
      poster.post("channel=%23renders&text=preview&username=Render+Bot&token=" + token), "channel");
  const Reply given = poster.post(announce, 30000, kGetUploadUrl);
  const std::string url = field(given, "upload_url");
  const std::string file = field(given, "file_id");
  EXPECT_EQ(url.rfind("https://files.slack.com/upload/v1/", 0), 0u) << url;
  EXPECT_EQ(url.find(token), std::string::npos);
  EXPECT_TRUE(isId('F', file)) << file;

  std::string tokenInside = jpeg;
  tokenInside.replace(1000, token.size(), token);
  const char* bearer = "Authorization: Bearer xoxb-any-other";  // no such header at all
  const Reply refused[] = {
      poster.upload(url, jpeg.substr(1)),
      poster.upload(url, jpeg, bearer),
      poster.upload(url + "?token=x", jpeg),
      poster.upload(url, tokenInside),
  };
  for (const Reply& r : refused) EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(poster
                .post("channel_id=" + channel + "&files=%5B%7B%22id%22%3A%22" + file +
                          "%22%7D%5D&token=" + token,
                      30000, kCompleteUrl)
                .body,
            R"({"ok":false,"error":"file_not_found"})")
      << "nothing was uploaded as announced yet";
  EXPECT_EQ(poster.upload(url + "x", jpeg).status, 404);
  const Reply uploaded = poster.upload(url, jpeg);
  EXPECT_EQ(uploaded.status, 200);
  EXPECT_EQ(uploaded.body, "OK - 421888");

  const std::string files = "&files=%5B%7B%22id%22%3A%22" + file +
                            "%22%2C%22title%22%3A%22shot.lws%20frame%201%22%7D%5D&token=" + token;
  EXPECT_EQ(poster.post("channel_id=%23renders" + files, 30000, kCompleteUrl).body,
            R"({"ok":false,"error":"channel_not_found"})");
  EXPECT_EQ(
      poster.post("channel_id=" + channel + "&files=%5B&token=" + token, 30000, kCompleteUrl).body,
      R"({"ok":false,"error":"invalid_arguments"})");
  EXPECT_EQ(poster
                .post("channel_id=" + channel + "&thread_ts=1700000000.000002" + files, 30000,
                      kCompleteUrl)
                .body,
            R"({"ok":true,"files":[{"id":")" + file + R"(","title":"shot.lws frame 1"}]})");

  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 13u);
  EXPECT_EQ(requests[2].fileId, file);
  EXPECT_EQ(requests[2].uploadUrl, url);
  const struct {
    std::size_t index;
    bool lengthOk, tokenSeen;
    const char* error;
  } expected[] = {
      {3, false, false, "length_mismatch"}, {4, true, true, "token_sent"},
      {5, true, true, "token_sent"},        {6, true, true, "token_sent"},
      {8, false, false, "not_found"},       {9, true, false, ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE("request " + std::to_string(e.index));
    const auto& r = requests[e.index];
    ASSERT_TRUE(r.upload.has_value());
    EXPECT_EQ(r.upload->lengthOk, e.lengthOk);
    EXPECT_EQ(r.upload->tokenSeen, e.tokenSeen);
    EXPECT_EQ(r.error, e.error);
    EXPECT_EQ(r.body, "") << "an upload's bytes stay out of the record";
    EXPECT_TRUE(r.params.empty());
    EXPECT_EQ(r.fileId, e.index == 8 ? "" : file);
  }
  EXPECT_EQ(requests[9].upload->bytes, jpeg.size());
  EXPECT_EQ(requests[9].upload->sha256,
            "ea4ed61af564c98fba76b640c7d2bb39d2ba36fd69298849fd9b347458a5d7e0");
  EXPECT_EQ(standIn.uploaded(file), jpeg);
  EXPECT_EQ(requests[12].channelId, channel);

  const std::string shown = showChannel(standIn);
  EXPECT_EQ(shown,
            "(1) upload of shot_0001.jpg not started: missing_scope\n"
            "\n"
            "#renders  Render Bot\n"
            "    preview\n"
            "    1 reply\n"
            "        (upload)\n"
            "            shot.lws frame 1\n"
            "            [image shot_0001.jpg 1920x1080, 412 KB]\n"
            "\n"
            "(4) upload of shot_0001.jpg (421887 bytes) refused: length_mismatch\n"
            "\n"
            "(5) upload of shot_0001.jpg (421888 bytes) refused: token_sent\n"
            "\n"
            "(6) upload of shot_0001.jpg (421888 bytes) refused: token_sent\n"
            "\n"
            "(7) upload of shot_0001.jpg (421888 bytes) refused: token_sent\n"
            "\n"
            "(8) files.completeUploadExternal not accepted: file_not_found\n"
            "\n"
            "(9) upload to an unknown address (421888 bytes) refused: not_found\n"
            "\n"
            "(11) files.completeUploadExternal not accepted: channel_not_found\n"
            "\n"
            "(12) files.completeUploadExternal not accepted: invalid_arguments\n");
  EXPECT_EQ(shown.find(token), std::string::npos);
}

TEST_F(StandInServer, NothingButTheStandInIsReachable) {
  EXPECT_EQ(Poster().post("x=1", 5000, "https://api.slack.com/api/chat.postMessage").code,
            CURLE_PEER_FAILED_VERIFICATION)
      << "the certificate names slack.com alone";
  const CURLcode elsewhere = Poster().post("x=1", 5000, "https://example.com/").code;
  EXPECT_TRUE(elsewhere == CURLE_COULDNT_RESOLVE_HOST || elsewhere == CURLE_COULDNT_CONNECT)
      << curl_easy_strerror(elsewhere);
  EXPECT_TRUE(standIn.requests().empty());
}

// Runs in the sandbox variants (see CMakeLists.txt); skipped in the plain one.
TEST(StandInVariant, UntrustedOrMissingServerFailsBeforeAnythingIsSent) {
  PINGWELL_REQUIRE_SANDBOX();
  const std::string cert = env("PINGWELL_SANDBOX_CERT");
  const std::string listener = env("PINGWELL_SANDBOX_LISTENER");
  CURLcode expected;
  if (listener == "none") {
    expected = CURLE_COULDNT_CONNECT;
  } else if (listener == "silent") {
    expected = CURLE_OPERATION_TIMEDOUT;
  } else if (cert == "otherca" || cert == "otherhost" || cert == "expired") {
    expected = CURLE_PEER_FAILED_VERIFICATION;
  } else {
    GTEST_SKIP() << "only meaningful with a --cert or listener variant of tools/sandbox";
  }
  StandIn standIn;
  standIn.reset("ok");
  const Reply reply = Poster().post("text=secret&token=xoxb-secret", 1500);
  EXPECT_EQ(reply.code, expected) << curl_easy_strerror(reply.code);
  EXPECT_TRUE(standIn.requests().empty());
}

TEST(StderrCapture, CollectsEveryWayOfWritingToStandardError) {
  StderrCapture outer;
  std::string inner;
  {
    StderrCapture capture;
    std::fprintf(stderr, "one %d\n", 1);
    std::cerr << "two" << std::endl;
    std::clog << "three\n";
    ASSERT_EQ(::write(STDERR_FILENO, "four\n", 5), 5);
    EXPECT_EQ(capture.text(), "one 1\ntwo\nthree\nfour\n");
    std::cerr << "five\n";
    inner = capture.stop();
    std::cerr << "after\n";  // goes to the stream that was there before
    EXPECT_EQ(capture.text(), inner);
  }
  EXPECT_EQ(inner, "one 1\ntwo\nthree\nfour\nfive\n");
  EXPECT_EQ(outer.stop(), "after\n");
}

}  // namespace
