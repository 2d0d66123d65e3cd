// The chart of a render's frame times ("Add render times"): pingwell-host
// with the real module renders, the local Slack stand-in checks the blocks
// by the service's rules and records what the channel receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_host.h"
#include "support/standin.h"

namespace fs = std::filesystem;

namespace {

using pingwell::testing::HostRun;
using pingwell::testing::ranCleanly;
using pingwell::testing::RecordedRequest;

const std::string kOptions =
    "options pingwell ok token=xoxb-chart-token name=\"Render Bot\" channel=\"#render-farm\" "
    "render=1 start=0 done=0";

HostRun runHost(const fs::path& dir, const std::string& script) {
  return pingwell::testing::runHost(
      PINGWELL_HOST, dir.string(),
      {"--module", PINGWELL_MODULE, "--settings", (dir / "Settings").string()}, script);
}

// A bar chart as a message's blocks carry it.
struct Chart {
  std::vector<std::string> categories;
  std::vector<std::string> seriesNames;
  std::vector<std::vector<double>> values;  // a row a series, a value a category
  std::string yLabel;
};

// The chart in `request`'s blocks, after a section that reads exactly as the
// request's text; fails the test when the blocks are not of that shape.
Chart chartOf(const RecordedRequest& request) {
  Chart chart;
  const nlohmann::json blocks = nlohmann::json::parse(request.param("blocks"));
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at(0), (nlohmann::json{{"type", "section"},
                                          {"text", {{"type", "mrkdwn"}, {"text", request.param("text")}}}}));
  const nlohmann::json& block = blocks.at(1);
  EXPECT_EQ(block.at("type"), "data_visualization");
  EXPECT_EQ(block.at("title"), "Frame times");
  const nlohmann::json& bars = block.at("chart");
  EXPECT_EQ(bars.at("type"), "bar");
  EXPECT_EQ(bars.at("axis_config").at("x_label"), "frame");
  chart.yLabel = bars.at("axis_config").at("y_label");
  chart.categories = bars.at("axis_config").at("categories").get<std::vector<std::string>>();
  for (const nlohmann::json& series : bars.at("series")) {
    chart.seriesNames.push_back(series.at("name"));
    chart.values.emplace_back();
    for (const nlohmann::json& point : series.at("data")) chart.values.back().push_back(point.at("value"));
  }
  return chart;
}

std::vector<RecordedRequest> withBlocks(const std::vector<RecordedRequest>& requests) {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : requests)
    if (r.count("blocks") > 0) out.push_back(r);
  return out;
}

class FrameTimeChart : public ::testing::Test {
 protected:
  void SetUp() override {
    PINGWELL_REQUIRE_SANDBOX();
    standin.reset("ok");
  }

  pingwell::testing::StandIn standin;
  pingwell::testing::TempFolder folder{"pingwell-chart"};
  const fs::path dir{folder.path()};
};

// The render-completed message carries the chart under its text: a bar a
// frame up to 20 frames, else two frames a bar with their average and
// longest, the slow frame's bar standing out. The stand-in takes them.
TEST_F(FrameTimeChart, TheCompletedMessageChartsItsFramesInAtMostTwentyBars) {
  struct Case {
    std::string render;
    std::vector<std::string> categories;
    std::vector<std::string> series;
  };
  const Case cases[] = {
      {"render 1 25 sleep=100 slow=13:2000",
       {"1\u20132", "3\u20134", "5\u20136", "7\u20138", "9\u201310", "11\u201312", "13\u201314",
        "15\u201316", "17\u201318", "19\u201320", "21\u201322", "23\u201324", "25"},
       {"average", "longest"}},
      {"render 1 5 sleep=100", {"1", "2", "3", "4", "5"}, {"frame time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.render);
    standin.reset("ok");
    HostRun run = runHost(dir, "create pingwell\n" + kOptions + " times=1\nscene shot_010.lws\n" +
                                   c.render + "\n");
    EXPECT_TRUE(ranCleanly(run));
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& done = requests[0];
    EXPECT_EQ(done.error, "");
    EXPECT_FALSE(done.replyTs.empty());
    EXPECT_EQ(done.param("text").rfind("shot_010.lws\nRENDER COMPLETED\n", 0), 0u);
    const Chart chart = chartOf(done);
    EXPECT_EQ(chart.categories, c.categories);
    EXPECT_EQ(chart.seriesNames, c.series);
    EXPECT_EQ(chart.yLabel, "seconds");
    const std::vector<double>& longest = chart.values.back();
    ASSERT_EQ(longest.size(), c.categories.size());
    for (size_t n = 0; n < longest.size(); ++n) {
      EXPECT_GE(longest[n], 0.1) << n;
      // The bar of frames 13 and 14, the slow one's.
      if (c.series.size() > 1 && n != 6) {
        EXPECT_LT(longest[n] * 3, longest[6]) << n;
      }
    }
    if (c.series.size() > 1) {
      EXPECT_GE(longest[6], 2.0);
    }
  }
}

// With "Progress in one message" the edits carry the chart as it grows and
// the last one the whole render's; the completed message none. With render
// times off, no request of a render carries blocks.
TEST_F(FrameTimeChart, TheChartComesOnceARenderAndOnlyWithRenderTimes) {
  struct Case {
    std::string options;
    size_t charts;  // requests with blocks
  };
  const Case cases[] = {{" times=0 progress=0", 0}, {" times=0 progress=1", 0},
                        {" times=1 progress=1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    standin.reset("ok");
    HostRun run = runHost(dir, "create pingwell\n" + kOptions + c.options +
                                   "\nscene shot_010.lws\nrender 1 4 sleep=100\n");
    EXPECT_TRUE(ranCleanly(run));
    const auto requests = standin.requests();
    ASSERT_FALSE(requests.empty());
    const auto charted = withBlocks(requests);
    ASSERT_EQ(charted.size(), c.charts);
    if (c.charts == 0) continue;
    // post, the first frame's edit (one frame: no chart), the last edit, the
    // completed message.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].path, "/api/chat.update");
    EXPECT_EQ(requests[2].error, "");
    EXPECT_EQ(requests[2].param("text").rfind("shot_010.lws\nRENDER COMPLETED: 4 frames", 0), 0u);
    EXPECT_EQ(chartOf(requests[2]).categories, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(requests[3].count("blocks"), 0u);
  }
}

// A workspace that takes no charts gets every message all the same: the
// refused call goes once more without its blocks, one line tells the
// service's error, and the token sends no more charts in this process.
TEST_F(FrameTimeChart, AWorkspaceWithoutChartsGetsTheMessagesWithoutThem) {
  struct Case {
    std::string options;
    std::string method;  // of the message that carries the chart
    std::vector<std::string> paths;
  };
  const std::string post = "/api/chat.postMessage";
  const std::string edit = "/api/chat.update";
  const Case cases[] = {
      {" times=1", "chat.postMessage", {post, post, post}},
      {" times=1 progress=1", "chat.update",
       {post, edit, edit, edit, post, post, edit, edit, post}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    standin.reset("noblocks");
    HostRun run = runHost(dir, "create pingwell\n" + kOptions + c.options +
                                   "\nscene shot_010.lws\nrender 1 3\nrender 1 3\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "[pingwell] warning! " + c.method +
                           " checkResponse() failed \"invalid_blocks\": sent again without its "
                           "chart; no more charts with this token\n");
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), c.paths.size());
    size_t refused = 0;
    for (size_t n = 0; n < requests.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(requests[n].path, c.paths[n]);
      if (requests[n].count("blocks") == 0) {
        EXPECT_EQ(requests[n].error, "");
        continue;
      }
      // The one refused: the next request is the same without its blocks.
      ++refused;
      EXPECT_EQ(requests[n].error, "invalid_blocks");
      ASSERT_LT(n + 1, requests.size());
      auto params = requests[n].params;
      params.erase(std::remove_if(params.begin(), params.end(),
                                  [](const auto& p) { return p.first == "blocks"; }),
                   params.end());
      EXPECT_EQ(requests[n + 1].params, params);
    }
    EXPECT_EQ(refused, 1u);
  }
}

}  // namespace
