// What one message costs on the wire: a message through the process-wide
// client against a bare libcurl handle and against one curl process per
// message, the first message of a process against a warm one, and the
// connections and peak memory of a long run.
//
// Needs an HTTPS server for slack.com that answers {"ok":true}; bench/run
// starts one (nginx inside tools/sandbox --nginx), on the loopback and
// behind a relay that delays every byte like a real network (--latency).
//
//   post_bench [--messages=N] [benchmark flags]   the benchmarks
//   post_bench --first-message                    one message, prints its ns
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "heap_count.h"
#include "slack/client.h"

extern char** environ;

namespace {

constexpr const char* kToken = "xoxb-0000000000-bench";
constexpr const char* kUserName = "render-farm";
constexpr const char* kChannel = "#renders";
// The text as the notifier hands it over, made once: a string made for every
// call would count against the client.
const std::string kText = "shot_042.lws\nFrame Rendered: 120";
const std::string kNoChannel;
constexpr const char* kUrl = "https://slack.com/api/chat.postMessage";

// The body the client sends for kText with the settings above: the seven
// parameters in key order with every string value percent-encoded, then the
// token. bench/table.py checks in the server's log that every figure sent a
// body of the same length.
constexpr const char* kBody =
    "as_user=false&attachments=null&channel=%23renders&icon_emoji=&parse="
    "&text=shot_042.lws%0AFrame%20Rendered%3A%20120&username=render-farm"
    "&token=xoxb-0000000000-bench";

long messagesForLongRun = 10000;  // --messages

pingwell::SlackClient& client() {
  pingwell::SlackClient& c = pingwell::SlackClient::instance(kToken, true);
  c.chat.username = kUserName;
  c.chat.channel = kChannel;
  return c;
}

long connectsOfLastTransfer(CURL* handle) {
  long count = 0;
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &count);
  return count;
}

bool replyIsOk(const nlohmann::json& reply) {
  return reply.is_object() && reply.count("ok") != 0 && reply["ok"] == true;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `argv` with stdout to `stdoutFd` (or /dev/null when -1) and waits.
// Returns the exit status, or -1 when it could not run or did not exit.
int runProcess(const std::vector<const char*>& argv, int stdoutFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Connections opened and heap allocations made per message of a warm loop.
void setCounters(benchmark::State& state, long connects, unsigned long allocations) {
  state.counters["connects"] = static_cast<double>(connects);
  state.counters["allocs_per_msg"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Ours on its own: a message on a warm connection through the process-wide
// client; time, CPU time and allocations per message. The wait of a warm
// message in figure 6.
void BM_PostMessageWarm(benchmark::State& state) {
  try {
    pingwell::SlackClient& c = client();
    if (!replyIsOk(c.chat.postMessage(kText, kNoChannel))) {  // opens the connection
      state.SkipWithError("the server's reply was not {\"ok\":true}");
      return;
    }
    long connects = 0;
    const unsigned long allocationsBefore = heapAllocationCount();
    for (auto _ : state) {
      nlohmann::json reply = c.chat.postMessage(kText, kNoChannel);
      benchmark::DoNotOptimize(reply);
      connects += connectsOfLastTransfer(c.session.handle.get());
    }
    setCounters(state, connects, heapAllocationCount() - allocationsBefore);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_PostMessageWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct CurlHandleDeleter {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};

size_t appendToString(char* data, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * nmemb);
  return size * nmemb;
}

// The baseline sender: the same body with a bare easy handle and the
// client's options, set once; the handle is reused for every message.
class BareSender {
 public:
  BareSender() : body_(kBody) {
    curl_global_init(CURL_GLOBAL_ALL);
    handle_.reset(curl_easy_init());
    if (!handle_) return;
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, kUrl);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply_);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers_);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  }
  BareSender(const BareSender&) = delete;
  BareSender& operator=(const BareSender&) = delete;

  CURLcode send() {
    if (!handle_) return CURLE_FAILED_INIT;
    reply_.clear();
    headers_.clear();
    return curl_easy_perform(handle_.get());
  }
  const std::string& reply() const { return reply_; }
  CURL* handle() const { return handle_.get(); }

 private:
  std::unique_ptr<CURL, CurlHandleDeleter> handle_;
  const std::string body_;
  std::string reply_;
  std::string headers_;
};

// Sends the first message, which opens the connection; false (with the
// benchmark marked failed) when that did not get {"ok":true}.
bool warmUp(benchmark::State& state, BareSender& bare) {
  const CURLcode code = bare.send();
  if (code == CURLE_OK && bare.reply() == "{\"ok\":true}") return true;
  state.SkipWithError(code != CURLE_OK ? curl_easy_strerror(code) : "unexpected reply");
  return false;
}

// The baseline on its own: time, CPU time and allocations per message.
void BM_BareLibcurlWarm(benchmark::State& state) {
  BareSender bare;
  if (!warmUp(state, bare)) return;
  long connects = 0;
  const unsigned long allocationsBefore = heapAllocationCount();
  for (auto _ : state) {
    const CURLcode code = bare.send();
    if (code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    connects += connectsOfLastTransfer(bare.handle());
  }
  setCounters(state, connects, heapAllocationCount() - allocationsBefore);
}
BENCHMARK(BM_BareLibcurlWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

double medianOf(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Per-message figures of one batch of messages of one sender.
struct Batches {
  std::vector<double> wallUs;
  std::vector<double> cpuUs;
  std::vector<double> allocations;

  template <typename Send>
  void run(int count, Send send) {
    using Clock = std::chrono::steady_clock;
    const unsigned long allocationsBefore = heapAllocationCount();
    const double cpuBefore = threadCpuMicros();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) send();
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const double cpu = threadCpuMicros() - cpuBefore;
    allocations.push_back(static_cast<double>(heapAllocationCount() - allocationsBefore) / count);
    wallUs.push_back(wall / count);
    cpuUs.push_back(cpu / count);
  }
};

// 1, the figure: one round of it (bench/measure runs several, as
// repetitions). Ours and the baseline take turns batch by batch, which of
// the two goes first alternating, so that a busy moment of the machine falls
// on both alike; each batch is timed by the wall clock and by the thread's
// CPU clock, which a busy neighbour disturbs less. The batch keeps the
// clock reads (a system call for CPU time) out of the per-message figures.
// Counters, per message, each the median over the round's batches: wall
// time, thread CPU time and allocations of each, and the two ratios.
void BM_WarmMessagePairs(benchmark::State& state) {
  constexpr int kBatch = 8;
  try {
    pingwell::SlackClient& c = client();
    BareSender bare;
    if (!warmUp(state, bare)) return;
    if (!replyIsOk(c.chat.postMessage(kText, kNoChannel))) {
      state.SkipWithError("the server's reply was not {\"ok\":true}");
      return;
    }
    Batches ours;
    Batches baseline;
    CURLcode failure = CURLE_OK;
    const auto sendOurs = [&c] {
      nlohmann::json reply = c.chat.postMessage(kText, kNoChannel);
      benchmark::DoNotOptimize(reply);
    };
    const auto sendBare = [&bare, &failure] {
      const CURLcode code = bare.send();
      if (code != CURLE_OK) failure = code;
    };
    bool oursFirst = true;
    for (auto _ : state) {
      if (oursFirst) {
        ours.run(kBatch, sendOurs);
        baseline.run(kBatch, sendBare);
      } else {
        baseline.run(kBatch, sendBare);
        ours.run(kBatch, sendOurs);
      }
      if (failure != CURLE_OK) {
        state.SkipWithError(curl_easy_strerror(failure));
        return;
      }
      oursFirst = !oursFirst;
    }
    const double oursWall = medianOf(ours.wallUs);
    const double bareWall = medianOf(baseline.wallUs);
    const double oursCpu = medianOf(ours.cpuUs);
    const double bareCpu = medianOf(baseline.cpuUs);
    state.counters["ours_us"] = oursWall;
    state.counters["bare_us"] = bareWall;
    state.counters["ratio"] = bareWall > 0.0 ? oursWall / bareWall : 0.0;
    state.counters["ours_cpu_us"] = oursCpu;
    state.counters["bare_cpu_us"] = bareCpu;
    state.counters["cpu_ratio"] = bareCpu > 0.0 ? oursCpu / bareCpu : 0.0;
    state.counters["ours_allocs"] = medianOf(ours.allocations);
    state.counters["bare_allocs"] = medianOf(baseline.allocations);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_WarmMessagePairs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 2. What a user would script: one curl process per message, same body.
void BM_CurlProcessPerMessage(benchmark::State& state) {
  const std::vector<const char*> argv = {
      "curl", "-q", "-sS", "-o", "/dev/null", "--data-binary", kBody, kUrl, nullptr};
  for (auto _ : state) {
    const int status = runProcess(argv);
    if (status != 0) {
      state.SkipWithError(status < 0 ? "could not run curl" : "curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlProcessPerMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 3. The first message of a process: a fresh process of this program, timed
// from its first call of the client (which creates it) until postMessage has
// returned: library set-up, connection, TLS handshake and the message.
// Starting the process is not counted.
void BM_FirstMessageOfProcess(benchmark::State& state) {
  const std::vector<const char*> argv = {"/proc/self/exe", "--first-message", nullptr};
  for (auto _ : state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    const int status = runProcess(argv, fds[1]);
    close(fds[1]);
    char text[64] = {};
    const ssize_t got = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    const double ns = got > 0 ? std::strtod(text, nullptr) : 0.0;
    if (status != 0 || ns <= 0.0) {
      state.SkipWithError("the first-message process failed");
      break;
    }
    state.SetIterationTime(ns * 1e-9);
  }
}
BENCHMARK(BM_FirstMessageOfProcess)->Unit(benchmark::kMicrosecond)->UseManualTime();

// 5. A long run on one client in a fresh process: connections opened during
// the first 1,000 messages (libcurl's count, summed), and the peak resident
// set after 100 messages and after all of them.
void BM_ConnectionsAndPeakMemory(benchmark::State& state) {
  try {
    for (auto _ : state) {
      const long rssBefore = peakRssKiB();
      pingwell::SlackClient& c = client();
      long connectsFirst1000 = 0;
      long connectsAll = 0;
      long rssAfter100 = 0;
      for (long i = 1; i <= messagesForLongRun; ++i) {
        nlohmann::json reply = c.chat.postMessage(kText, kNoChannel);
        if (!replyIsOk(reply)) {
          state.SkipWithError("the server's reply was not {\"ok\":true}");
          return;
        }
        const long connects = connectsOfLastTransfer(c.session.handle.get());
        connectsAll += connects;
        if (i <= 1000) connectsFirst1000 += connects;
        if (i == 100) rssAfter100 = peakRssKiB();
      }
      state.counters["messages"] = static_cast<double>(messagesForLongRun);
      state.counters["connects_first_1000"] = static_cast<double>(connectsFirst1000);
      state.counters["connects_all"] = static_cast<double>(connectsAll);
      state.counters["peak_rss_kib_before"] = static_cast<double>(rssBefore);
      state.counters["peak_rss_kib_after_100"] = static_cast<double>(rssAfter100);
      state.counters["peak_rss_kib_after_all"] = static_cast<double>(peakRssKiB());
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_ConnectionsAndPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int firstMessage() {
  try {
    const auto start = std::chrono::steady_clock::now();
    pingwell::SlackClient& c = client();
    const nlohmann::json reply = c.chat.postMessage(kText, kNoChannel);
    const auto end = std::chrono::steady_clock::now();
    if (!replyIsOk(reply)) return 1;
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "post_bench: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--first-message") == 0) return firstMessage();
  // Our own flags first; the rest is the benchmark library's.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--messages=", 11) == 0) {
      messagesForLongRun = std::strtol(argv[i] + 11, nullptr, 10);
      if (messagesForLongRun < 1) {
        std::fprintf(stderr, "post_bench: --messages needs a positive count\n");
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;
  const size_t ran = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return ran > 0 ? 0 : 1;
}
