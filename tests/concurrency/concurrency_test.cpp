// Several threads at once. The host may deliver events of different
// instances on different threads, and the module sends them on its posting
// thread. What must hold then: the process-wide client is made exactly once,
// from one caller's arguments; every message carries the settings of the
// instance whose event sent it, never a mix; the posting queue keeps its
// memory bounded and runs nothing after the shutdown.
//
// Each test needs a process of its own (the clients and the module's queue
// live as long as the process), so CMake registers them one by one;
// tools/sanitize runs them under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugin/notifier/message_text.h"
#include "plugin/notifier/notifier.h"
#include "plugin/posting/posting_queue.h"
#include "slack/client.h"
#include "support/instance.h"
#include "support/standin.h"

namespace pingwell {
namespace {

using testing::RecordedRequest;
using testing::StandIn;
using testing::StderrCapture;

// Releases every waiting thread at once, so their calls overlap as much as
// the machine allows.
class StartingGate {
 public:
  void wait() const {
    while (!open_.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  void open() { open_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> open_{false};
};

TEST(Concurrency, FirstUseFromSeveralThreadsMakesOneClientFromOneCaller) {
  PINGWELL_REQUIRE_SANDBOX();
  StandIn standin;
  standin.reset("ok");

  constexpr int kThreads = 8;
  StartingGate gate;
  std::vector<SlackClient*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      gate.wait();
      // Token and error rule differ by caller, so a client made of two
      // callers' arguments would show.
      seen[i] = &SlackClient::instance("xoxb-first-use-" + std::to_string(i), i % 2 == 0);
    });
  }
  gate.open();
  for (auto& thread : threads) thread.join();

  SlackClient* client = seen[0];
  for (SlackClient* other : seen) ASSERT_EQ(other, client);
  const std::string prefix = "xoxb-first-use-";
  ASSERT_EQ(client->token.rfind(prefix, 0), 0u) << client->token;
  const int first = std::stoi(client->token.substr(prefix.size()));
  EXPECT_EQ(client->throwErrors, first % 2 == 0) << "token and error rule of different callers";

  // Later calls change neither the token nor the error rule.
  const bool rule = client->throwErrors;
  EXPECT_EQ(&SlackClient::instance("another-token", !rule), client);
  EXPECT_EQ(client->token.rfind(prefix, 0), 0u) << client->token;
  EXPECT_EQ(client->throwErrors, rule);

  // The one client works, with the first caller's token.
  client->chat.username = "Render Bot";
  client->chat.postMessage("hello", "#renders");
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].count("token"), 1u);
  EXPECT_EQ(requests[0].param("token"), client->token);
  EXPECT_EQ(requests[0].param("channel"), "#renders");
}

struct Settings {
  std::string token, userName, channel;
};

// An instance with every message switch on, posting with `settings`.
std::unique_ptr<testing::Instance> instanceWith(const Settings& settings) {
  auto instance = std::make_unique<testing::Instance>();
  (*instance)->token = settings.token;
  (*instance)->userName = settings.userName;
  (*instance)->channel = settings.channel;
  instance->allOn();
  return instance;
}

// Several host threads render at once; their messages go out on the
// threads themselves, or, `queued`, through the module's one posting thread.
void renderFromSeveralThreads(bool queued) {
  StandIn standin;
  standin.reset("ok");
  if (queued) openPostingQueue();

  // Names and channels with characters that the encoder must handle, so a
  // torn or mixed value would not decode to any of these.
  const std::vector<Settings> settings = {
      {"xoxb-1111-first-secret", "Render Bot", "#renders"},
      {"xoxb-2222-second-secret", "Farm & Co", "#farm-night"},
      {"xoxb-3333-third-secret", "Nodo 3 = ok", "C0123456789"},
      {"xoxb-4444-fourth-secret", "Ünïcödé bot", "#lighting+comp"},
  };
  std::vector<std::unique_ptr<testing::Instance>> instances;
  for (const Settings& s : settings) instances.push_back(instanceWith(s));

  // The first posts also make the client: its first use is contended too.
  constexpr int kFrames = 6;
  const int32_t kRender[] = {HOST_EVENT_FRAME_STARTED, HOST_EVENT_FRAME_DONE};
  StartingGate gate;
  std::vector<std::thread> threads;
  for (const auto& instance : instances) {
    threads.emplace_back([&gate, &kRender, one = instance.get()] {
      gate.wait();
      for (int frame = 0; frame < kFrames; ++frame) {
        for (int32_t code : kRender) one->event(code);
      }
      one->event(HOST_EVENT_RENDER_DONE);
    });
  }
  gate.open();
  for (auto& thread : threads) thread.join();
  // Sends what is left, stops the thread and releases the clients.
  if (queued) closePostingQueue();

  // Every request is exactly one instance's settings, and each instance's
  // messages arrive complete and in the order its thread sent them.
  const std::string scene = kUnsavedSceneName;
  std::vector<std::string> expectedTexts;
  for (int frame = 0; frame < kFrames; ++frame) {
    expectedTexts.push_back(scene + "\nFrame Started: 0");
    expectedTexts.push_back(scene + "\nFrame Rendered: 0");
  }
  expectedTexts.push_back(scene + "\nRENDER COMPLETED");

  std::map<std::string, std::vector<std::string>> textsByToken;
  const auto requests = standin.requests();
  ASSERT_EQ(requests.size(), settings.size() * expectedTexts.size());
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.count("token"), 1u);
    const auto owner = std::find_if(settings.begin(), settings.end(), [&](const Settings& s) {
      return s.token == request.param("token");
    });
    ASSERT_NE(owner, settings.end()) << "unknown token " << request.param("token");
    EXPECT_EQ(request.param("username"), owner->userName) << owner->token;
    EXPECT_EQ(request.param("channel"), owner->channel) << owner->token;
    textsByToken[owner->token].push_back(request.param("text"));
  }
  for (const Settings& s : settings) EXPECT_EQ(textsByToken[s.token], expectedTexts) << s.token;
}

TEST(Concurrency, PostsFromSeveralThreadsEachCarryTheirOwnInstancesSettings) {
  PINGWELL_REQUIRE_SANDBOX();
  {
    SCOPED_TRACE("on the host threads");
    renderFromSeveralThreads(false);
  }
  SCOPED_TRACE("through the posting thread");
  renderFromSeveralThreads(true);
}

// A job that holds the posting thread until released: a stalled service.
class Stall {
 public:
  PostingJob job() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return free_; });
    };
  }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      free_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

// Each preview holds a frame's pixels: behind a stalled service at most four
// wait, the oldest going first, with one line; the completion is never
// dropped.
TEST(PostingQueueMemory, AtMostFourPreviewsWaitBehindAStalledService) {
  std::vector<std::string> ran;  // by the posting thread only
  const auto job = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  StderrCapture stderrLines;
  {
    Stall stall;
    PostingQueue queue;
    const std::uint64_t first = queue.submit(stall.job(), QueueKeep::UntilShutdown);
    for (int n = 1; n <= 6; ++n) queue.submit(job("preview " + std::to_string(n)), QueueKeep::Preview);
    queue.submit(job("completion"), QueueKeep::UntilShutdown);
    queue.submit(job("preview 7"), QueueKeep::Preview);
    stall.release();
    EXPECT_TRUE(queue.waitUntilJobsRan(first + 8, std::chrono::seconds(10)));
  }
  EXPECT_EQ(stderrLines.stop(), "[pingwell] skipped 3 previews: more than 4 waited to be sent\n");
  const std::vector<std::string> expected = {"preview 4", "preview 5", "preview 6", "completion",
                                             "preview 7"};
  EXPECT_EQ(ran, expected);
}

// After the module's shutdown a job handed over runs nowhere (not on the
// caller's thread either) and is told of; the module started again runs
// jobs on its thread again.
TEST(PostingQueueMemory, JobHandedOverAfterTheShutdownRunsNowhere) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> ranOnCaller{0}, ranElsewhere{0};
  const auto job = [&] {
    return [&, caller] { ++(std::this_thread::get_id() == caller ? ranOnCaller : ranElsewhere); };
  };
  openPostingQueue();
  const std::uint64_t before = handOverPosting(job(), QueueKeep::UntilShutdown);
  EXPECT_TRUE(waitForPosting(before, std::chrono::seconds(10)));
  closePostingQueue();
  StderrCapture stderrLines;
  EXPECT_EQ(handOverPosting(job(), QueueKeep::UntilShutdown), 0u);
  EXPECT_EQ(stderrLines.stop(), "[pingwell] 1 message not sent: the host closed\n");
  EXPECT_EQ(latestPosting(), before);
  openPostingQueue();
  EXPECT_TRUE(waitForPosting(handOverPosting(job(), QueueKeep::Droppable), std::chrono::seconds(10)));
  closePostingQueue();
  EXPECT_EQ(ranOnCaller.load(), 0);
  EXPECT_EQ(ranElsewhere.load(), 2);
}

}  // namespace
}  // namespace pingwell
