// What one preview costs the render thread: the service's three calls of an
// upload (files.getUploadURLExternal, the bytes POSTed to the address it
// handed out, files.completeUploadExternal) made through the client, against
// their floor: three round trips and the time the bytes take on the line.
// Needs the server of tools/sandbox --nginx --ids (which hands out an upload
// address and a file ID) behind the latency relay (--latency MS).
//
//   warm    one client, its connections kept: the preview's three calls
//   first   a new client that has sent one message (its connection to the
//           service kept), then its first preview: a new connection to the
//           upload address's host when that is another host
//   line    a bare libcurl handle POSTing the same bytes, and no bytes, to
//           the upload address on a kept connection: the difference is the
//           time the bytes take through the relay, the floor's second part
//
//   upload_bench --out FILE [--quick]
//
// FILE gets one JSON object: the medians of each, the connections the
// client opened and the floor's parts. --quick (bench/smoke) takes a few of
// each; its figures mean nothing.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_main.h"
#include "slack/client.h"

namespace {

constexpr const char* kToken = "xoxb-0000000000-bench";
constexpr const char* kChannel = "#renders";
constexpr size_t kPreviewBytes = 400 * 1000;  // a 1920 x 1080 JPEG of a busy frame

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "upload_bench: %s\n", why.c_str());
  return 1;
}

struct Failed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

long connectsOfLastTransfer(pingwell::SlackClient& client) {
  long count = 0;
  curl_easy_getinfo(client.session.handle.get(), CURLINFO_NUM_CONNECTS, &count);
  return count;
}

void check(const pingwell::PostOutcome& outcome, const char* step) {
  if (!outcome.sent())
    throw Failed(std::string(step) + " was not sent: " + pingwell::outcomeLine(outcome));
}

struct Preview {
  double seconds = 0;
  long connects = 0;
  std::string uploadUrl;
};

// The three calls of one preview, as the plug-in makes them; each must be
// sent.
Preview postPreview(pingwell::SlackClient& client, std::string_view bytes) {
  Preview preview;
  const auto start = Clock::now();
  const pingwell::PostOutcome address = client.files.getUploadUrl("shot_0042.jpg", bytes.size());
  preview.connects += connectsOfLastTransfer(client);
  check(address, "files.getUploadURLExternal");
  if (address.uploadUrl.empty() || address.fileId.empty())
    throw Failed("no upload address: does the server hand one out (tools/sandbox --ids)?");
  check(client.files.upload(address.uploadUrl, bytes), "the upload");
  preview.connects += connectsOfLastTransfer(client);
  check(client.files.completeUpload(address.fileId, "shot_042 frame 42", "C0BENCH", ""),
        "files.completeUploadExternal");
  preview.connects += connectsOfLastTransfer(client);
  preview.seconds = since(start);
  preview.uploadUrl = address.uploadUrl;
  return preview;
}

struct CurlHandleDeleter {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};

size_t discard(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }

// The bare handle: POSTs `bytes` to `url` as the client sends an upload, on
// one connection kept for every POST. Returns the wait of each.
std::vector<double> barePosts(const std::string& url, std::string_view bytes, int count) {
  std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
  if (!handle) throw Failed("curl_easy_init failed");
  CURL* h = handle.get();
  struct ListDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, bytes.empty() ? "" : bytes.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  std::vector<double> waits;
  for (int n = 0; n <= count; ++n) {  // the first opens the connection
    const auto start = Clock::now();
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200)
      throw Failed(std::string("bare POST: ") + curl_easy_strerror(code) + ", status " +
                   std::to_string(status));
    if (n > 0) waits.push_back(since(start));
  }
  return waits;
}

nlohmann::json run(bool quick) {
  const int warmCount = quick ? 3 : 30;
  const int firstCount = quick ? 2 : 10;
  const int bareCount = quick ? 3 : 30;

  std::vector<char> bytes(kPreviewBytes);
  std::mt19937 random(42);  // a JPEG's bytes: nothing to compress
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  const std::string_view body(bytes.data(), bytes.size());

  // Warm: the first preview opens what it needs, the rest keep it.
  pingwell::SlackClient warmClient(kToken, false);
  const Preview opening = postPreview(warmClient, body);
  std::vector<double> warm;
  long warmConnects = 0;
  for (int n = 0; n < warmCount; ++n) {
    const Preview p = postPreview(warmClient, body);
    warm.push_back(p.seconds);
    warmConnects += p.connects;
  }

  // First: a client whose connection to the service a message has opened.
  std::vector<double> first;
  long firstConnects = 0;
  for (int n = 0; n < firstCount; ++n) {
    pingwell::SlackClient client(kToken, false);
    client.chat.username = "render-farm";
    check(client.chat.sendMessage("shot_042.lws\nFrame Rendered: 42", kChannel),
          "chat.postMessage");
    const Preview p = postPreview(client, body);
    first.push_back(p.seconds);
    firstConnects = std::max(firstConnects, p.connects);
  }

  const std::vector<double> bareBytes = barePosts(opening.uploadUrl, body, bareCount);
  const std::vector<double> bareEmpty = barePosts(opening.uploadUrl, std::string_view(), bareCount);
  const double lineSeconds = std::max(0.0, median(bareBytes) - median(bareEmpty));

  return {{"quick", quick},
          {"bytes", kPreviewBytes},
          {"upload_url", opening.uploadUrl},
          {"warm_seconds", median(warm)},
          {"warm_min_seconds", *std::min_element(warm.begin(), warm.end())},
          {"warm_max_seconds", *std::max_element(warm.begin(), warm.end())},
          {"warm_previews", warmCount},
          {"warm_connects", warmConnects},
          {"first_seconds", median(first)},
          {"first_previews", firstCount},
          {"first_connects", firstConnects},
          {"bare_bytes_seconds", median(bareBytes)},
          {"bare_empty_seconds", median(bareEmpty)},
          {"line_seconds", lineSeconds}};
}

int reportRun(const bench::ReportRun& args) {
  const char* listener = std::getenv("PINGWELL_SANDBOX_LISTENER");
  const char* latency = std::getenv("PINGWELL_SANDBOX_LATENCY_MS");
  if (listener == nullptr || std::strcmp(listener, "nginx") != 0 || latency == nullptr ||
      *latency == '\0') {
    return fail("needs the server of tools/sandbox --nginx --ids --latency MS");
  }
  nlohmann::json result = run(args.quick);
  result["latency_ms"] = std::atof(latency);
  if (!bench::writeReport(args.out, result)) return fail("cannot write " + args.out);
  std::printf("%s\n", result.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return bench::reportMain("upload_bench", argc, argv, &reportRun); }
