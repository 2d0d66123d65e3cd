// The instance callbacks without a network: creation, scene block, copy, the
// event rules that decide to post nothing, and the message texts.
#include "plugin/notifier/notifier.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "fake_host.h"
#include "plugin/host_api/failure_report.h"
#include "plugin/notifier/message_text.h"
#include "plugin/options_panel/test_message.h"
#include "support/instance.h"
#include "support/standin.h"

namespace pingwell {
namespace {

using namespace testing;  // the fake host and the instance helpers

bool allZero(const char* buffer, size_t size) {
  for (size_t n = 0; n < size; ++n) {
    if (buffer[n] != 0) return false;
  }
  return true;
}

TEST(Notifier, NewInstanceStartsFromTheSettingsFileWithOnlyRenderDoneOn) {
  FakeHost host;
  host.keepServices();
  host.writeSettings("xoxb-1\r\nRender Bot\r\n#renders\r\n");
  Instance instance(reinterpret_cast<void*>(FakeHost::global()));
  ASSERT_NE(instance.handle, nullptr);
  EXPECT_EQ(instance->hostGlobal, FakeHost::global());
  EXPECT_EQ(textsOf(*instance), (PostingTexts{"xoxb-1", "Render Bot", "#renders"}));
  EXPECT_EQ(switchesOf(*instance), (Switches{1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(allZero(instance->tokenText, sizeof instance->tokenText));
  EXPECT_TRUE(allZero(instance->nameText, sizeof instance->nameText));
  EXPECT_TRUE(allZero(instance->channelText, sizeof instance->channelText));
}

TEST(Notifier, NewInstanceWithoutSettingsHasNothingToPostWith) {
  FakeHost host;
  host.keepServices();
  {
    Instance noFile;
    EXPECT_EQ(noFile->token + noFile->userName + noFile->channel, "");
    EXPECT_EQ(noFile->notifyRenderDone, 1);
  }
  host.writeSettings("xoxb-1\n");
  host.setNoSettingsFolder(true);
  {
    Instance noFolder;
    EXPECT_EQ(noFolder->token, "");
  }
  host.setNoSettingsFolder(false);
  {
    Instance shortFile;
    EXPECT_EQ(shortFile->token, "xoxb-1");
    EXPECT_EQ(shortFile->userName + shortFile->channel, "");
  }
}

TEST(Notifier, SceneBlockIsLeadFloatThenRenderDoneFrameStartFrameDone) {
  FakeHost host;
  host.keepServices();
  Instance saved;
  saved->notifyRenderDone = 7;
  saved->notifyFrameStart = -8;
  saved->notifyFrameDone = 9;
  saved->addRenderTimes = 10;
  saved->frameMessagesInThread = -11;
  saved->progressInOneMessage = 12;
  saved->alertMinutes = 45;
  FakeSceneBlock block;
  EXPECT_EQ(notifierSave(saved.handle, block.save()), nullptr);
  std::vector<testing::SceneValue> values = block.values();
  ASSERT_EQ(values.size(), 8u);
  ASSERT_TRUE(values[0].isFloat);
  uint32_t bits = 0;
  std::memcpy(&bits, &values[0].f, sizeof bits);
  EXPECT_EQ(bits, 0x3C23D70Au);
  for (size_t n = 1; n < values.size(); ++n) EXPECT_FALSE(values[n].isFloat) << n;
  EXPECT_EQ(values[1].i, 7);
  EXPECT_EQ(values[2].i, -8);
  EXPECT_EQ(values[3].i, 9);
  EXPECT_EQ(values[4].i, 10);
  EXPECT_EQ(values[5].i, -11);
  EXPECT_EQ(values[6].i, 12);
  EXPECT_EQ(values[7].i, 45);  // the alert's minutes

  // Any leading float loads the same; values come back unclamped.
  values[0].f = 123.5f;
  block.setValues(values);
  Instance loaded;
  EXPECT_EQ(notifierLoad(loaded.handle, block.load()), nullptr);
  EXPECT_EQ(switchesOf(*loaded), (Switches{7, -8, 9, 10, -11, 12}));
  EXPECT_EQ(loaded->alertMinutes, 45);
}

TEST(Notifier, SwitchTheHostCannotReadKeepsItsValue) {
  FakeHost host;
  host.keepServices();
  using Values = std::vector<testing::SceneValue>;
  struct Case {
    const char* what;
    Values values;
    // render done, frame start, frame done, render times, thread, progress
    std::vector<int32_t> switches;
  };
  // Loaded over an instance with the three additions on: a scene saved
  // before they existed turns them off.
  const Case cases[] = {
      {"empty block", {}, {1, 0, 0, 0, 0, 0}},
      {"float only", {{true, 0.01f, 0}}, {1, 0, 0, 0, 0, 0}},
      {"one switch", {{true, 0.01f, 0}, {false, 0, 0}}, {0, 0, 0, 0, 0, 0}},
      {"two switches", {{true, 0.01f, 0}, {false, 0, 5}, {false, 0, 1}}, {5, 1, 0, 0, 0, 0}},
      {"four values",
       {{true, 0.01f, 0}, {false, 0, 0}, {false, 0, 1}, {false, 0, 1}},
       {0, 1, 1, 0, 0, 0}},
      {"five values",
       {{true, 0.01f, 0}, {false, 0, 1}, {false, 0, 0}, {false, 0, 0}, {false, 0, 1}},
       {1, 0, 0, 1, 0, 0}},
      {"six values",
       {{true, 0.01f, 0}, {false, 0, 1}, {false, 0, 0}, {false, 0, 0}, {false, 0, 1},
        {false, 0, 1}},
       {1, 0, 0, 1, 1, 0}},
      {"seven values",
       {{true, 0.01f, 0}, {false, 0, 1}, {false, 0, 0}, {false, 0, 0}, {false, 0, 1},
        {false, 0, 1}, {false, 0, 1}},
       {1, 0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance instance;
    instance->addRenderTimes = 1;
    instance->frameMessagesInThread = 1;
    instance->progressInOneMessage = 1;
    instance->alertMinutes = 30;
    FakeSceneBlock block;
    block.setValues(c.values);
    EXPECT_EQ(notifierLoad(instance.handle, block.load()), nullptr);
    EXPECT_EQ(instance->alertMinutes, 0);  // no eighth value: the alert is off
    const std::vector<int32_t> loaded = {
        instance->notifyRenderDone, instance->notifyFrameStart,      instance->notifyFrameDone,
        instance->addRenderTimes,   instance->frameMessagesInThread, instance->progressInOneMessage};
    EXPECT_EQ(loaded, c.switches);
  }
}

TEST(Notifier, CopyCarriesEveryField) {
  FakeHost host;
  host.keepServices();
  host.writeSettings("tok-a\nname-a\nchan-a\n");
  Instance from(reinterpret_cast<void*>(FakeHost::global()));
  std::strcpy(from->tokenText, "typed token");
  std::strcpy(from->nameText, "typed name");
  std::strcpy(from->channelText, "typed channel");
  from->notifyRenderDone = 0;
  from->notifyFrameStart = 1;
  from->notifyFrameDone = 2;
  from->addRenderTimes = 1;
  from->frameMessagesInThread = 3;
  from->progressInOneMessage = 1;
  from->alertMinutes = 45;
  from->notify = "@here";
  host.writeSettings("tok-b\nname-b\nchan-b\n");
  Instance to;
  EXPECT_EQ(notifierCopy(to.handle, from.handle), nullptr);
  EXPECT_EQ(to->hostGlobal, FakeHost::global());
  EXPECT_STREQ(to->tokenText, "typed token");
  EXPECT_STREQ(to->nameText, "typed name");
  EXPECT_STREQ(to->channelText, "typed channel");
  EXPECT_EQ(switchesOf(*to), (Switches{0, 1, 2, 1, 3, 1}));
  EXPECT_EQ(to->alertMinutes, 45);
  EXPECT_EQ(to->notify, "@here");
  EXPECT_EQ(textsOf(*to), (PostingTexts{"tok-a", "name-a", "chan-a"}));
  EXPECT_EQ(notifierCopy(to.handle, to.handle), nullptr);  // onto itself: no change
  EXPECT_EQ(to->token, "tok-a");
}

TEST(Notifier, EventsThatPostNothingTouchNothing) {
  FakeHost host;
  host.keepServices();
  host.writeSettings("xoxb-1\nRender Bot\n#renders\n");
  struct Case {
    const char* what;
    int32_t code;
    int32_t frameStart, frameDone, renderDone;
    const char* token;
    const char* name;
    const char* channel;
  };
  const Case cases[] = {
      {"other code", 0x10A, 1, 1, 1, "t", "n", "c"},
      {"code zero", 0, 1, 1, 1, "t", "n", "c"},
      {"frame start off", HOST_EVENT_FRAME_STARTED, 0, 1, 1, "t", "n", "c"},
      {"frame done off", HOST_EVENT_FRAME_DONE, 1, 0, 1, "t", "n", "c"},
      {"render done off", HOST_EVENT_RENDER_DONE, 1, 1, 0, "t", "n", "c"},
      {"switch loaded as 2", HOST_EVENT_FRAME_DONE, 1, 2, 1, "t", "n", "c"},
      {"switch loaded as -1", HOST_EVENT_RENDER_DONE, 1, 1, -1, "t", "n", "c"},
      {"no token", HOST_EVENT_RENDER_DONE, 1, 1, 1, "", "n", "c"},
      {"no user name", HOST_EVENT_FRAME_STARTED, 1, 1, 1, "t", "", "c"},
      {"no channel", HOST_EVENT_FRAME_DONE, 1, 1, 1, "t", "n", ""},
  };
  testing::StderrCapture stderrLines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance instance;
    instance->notifyFrameStart = c.frameStart;
    instance->notifyFrameDone = c.frameDone;
    instance->notifyRenderDone = c.renderDone;
    instance->token = c.token;
    instance->userName = c.name;
    instance->channel = c.channel;
    const HostMasterAccess access{c.code, nullptr, nullptr, nullptr, nullptr, nullptr};
    const long before = testing::allocationCount();
    notifierEvent(instance.handle, &access);
    EXPECT_EQ(testing::allocationCount(), before);
  }
  notifierEvent(nullptr, nullptr);
  EXPECT_EQ(stderrLines.text(), "");
}

TEST(Notifier, NullHandlesFromTheHostAreHarmless) {
  FakeHost host;
  host.keepServices();
  Instance instance;
  notifierDestroy(nullptr);
  EXPECT_EQ(notifierCopy(nullptr, instance.handle), nullptr);
  EXPECT_EQ(notifierCopy(instance.handle, nullptr), nullptr);
  EXPECT_EQ(notifierLoad(instance.handle, nullptr), nullptr);
  EXPECT_EQ(notifierSave(instance.handle, nullptr), nullptr);
  // States whose value functions are all NULL are never called through.
  const HostLoadState emptyLoad{};
  const HostSaveState emptySave{};
  EXPECT_EQ(notifierLoad(instance.handle, &emptyLoad), nullptr);
  EXPECT_EQ(notifierSave(instance.handle, &emptySave), nullptr);
  EXPECT_EQ(instance->notifyRenderDone, 1);
  const HostMasterAccess access{
      HOST_EVENT_RENDER_DONE, nullptr, nullptr, nullptr, nullptr, nullptr};
  notifierEvent(nullptr, &access);
}

TEST(Notifier, FailureLinesNeverCarryTheToken) {
  const std::string token = "xoxb-1234-secret";
  testing::StderrCapture stderrLines;
  try {
    throw std::runtime_error("parse error; last read: 'token=" + token + "&x=" + token + "'");
  } catch (...) {
    reportCurrentException(token);
  }
  try {
    throw std::bad_alloc();
  } catch (...) {
    reportCurrentException(token);
  }
  try {
    throw 42;
  } catch (...) {
    reportCurrentException(token);
  }
  try {
    throw std::runtime_error("can't connect");
  } catch (...) {
    reportCurrentException("t");  // too short to be a token: the text stays readable
  }
  EXPECT_EQ(stderrLines.text(),
            "[pingwell] error parse error; last read: 'token=***&x=***'\n"
            "[pingwell] error out of memory\n"
            "[pingwell] error unknown failure\n"
            "[pingwell] error can't connect\n");
}

TEST(MessageText, ComposedWholeForEveryEvent) {
  const std::string longName = std::string(700, 'n') + ".lws";
  struct Case {
    int32_t code;
    const char* scene;
    int32_t frame;
    std::string text;
  };
  const Case cases[] = {
      {HOST_EVENT_FRAME_STARTED, "shot.lws", 12, "shot.lws\nFrame Started: 12"},
      {HOST_EVENT_FRAME_DONE, "shot.lws", 12, "shot.lws\nFrame Rendered: 12"},
      {HOST_EVENT_RENDER_DONE, "shot.lws", 12, "shot.lws\nRENDER COMPLETED"},
      {HOST_EVENT_FRAME_DONE, "/p/a b/shot.lws", -3, "/p/a b/shot.lws\nFrame Rendered: -3"},
      {HOST_EVENT_FRAME_STARTED, "s", INT32_MIN, "s\nFrame Started: -2147483648"},
      {HOST_EVENT_FRAME_STARTED, nullptr, 1, "(unsaved scene)\nFrame Started: 1"},
      {HOST_EVENT_RENDER_DONE, "", 1, "(unsaved scene)\nRENDER COMPLETED"},
      {HOST_EVENT_FRAME_DONE, longName.c_str(), 2147483647,
       longName + "\nFrame Rendered: 2147483647"},
      {0x10A, "shot.lws", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(composeMessage(c.code, c.scene, c.frame), c.text);
  }
}

// The service reads "&", "<" and ">" in a text as markup: a scene named
// "<!channel>.lws" would notify the whole channel, one named "a&lt;b.lws"
// would show as "a<b.lws". Every text made from a scene or machine name
// carries them escaped, so the channel shows the names as they are.
TEST(MessageText, SceneAndMachineNamesCarryTheServicesThreeEscapes) {
  const char* scene = "/p/<!channel> a&lt;b>.lws";
  const std::string shown = "/p/&lt;!channel&gt; a&amp;lt;b&gt;.lws";
  EXPECT_EQ(composeMessage(HOST_EVENT_FRAME_DONE, scene, 3), shown + "\nFrame Rendered: 3");
  EXPECT_EQ(composeAbortedMessage(scene, 3), shown + "\nRENDER ABORTED at frame 3");
  EXPECT_EQ(composeTestMessage(scene), "voro2 pingwell test message\n" + shown);
  RenderMoment moment;
  moment.frame = 3;
  EXPECT_EQ(progressStartText(scene, moment, std::nullopt), shown + "\nRendering frame 3");
  EXPECT_EQ(progressFrameText(scene, moment, std::nullopt), shown + "\nFrame 3 rendered");
  EXPECT_EQ(renderTimesText(HOST_EVENT_RENDER_DONE, moment, "node<7>&co"),
            "\nnode&lt;7&gt;&amp;co");
}

}  // namespace
}  // namespace pingwell
