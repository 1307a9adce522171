// The WASAPI layer on whatever endpoints the system has: the mix format is reported,
// and a render stream asks for samples until it is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio.h"
#include "support/wait.h"

namespace platform::audio {
namespace {

namespace test = velorin::test;

TEST(VoiceWasapi, RenderStreamAsksForSamplesUntilDropped) {
  const auto config = default_config(Direction::output);
  if (!config) GTEST_SKIP() << "no audio output on this system";
  ASSERT_TRUE(config->ok()) << config->error();
  EXPECT_GT(config->value().sample_rate, 0u);
  EXPECT_GT(config->value().channels, 0u);
  std::atomic<std::size_t> asked{0};
  auto stream = open_output(config->value(), [&](void*, std::size_t n) { asked += n; }, [](const std::string&) {});
  if (!stream.ok()) GTEST_SKIP() << "the output cannot be opened here: " << stream.error();
  EXPECT_TRUE(test::wait_until([&] { return asked.load() > 0; }, std::chrono::seconds(30)))
      << "the render stream never asked for samples";
  stream.value().reset();
  const auto after = asked.load();
  // Not a wait for a condition: nothing must happen, and a live stream asks every few
  // milliseconds, so some of its periods are let pass to see that none comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(asked.load(), after) << "no callback after the stream is dropped";
}

TEST(VoiceWasapi, CaptureStreamDeliversSamplesUntilDropped) {
  const auto config = default_config(Direction::input);
  if (!config) GTEST_SKIP() << "no audio input on this system";
  ASSERT_TRUE(config->ok()) << config->error();
  std::atomic<std::size_t> got{0};
  auto stream = open_input(config->value(), [&](const void*, std::size_t n) { got += n; }, [](const std::string&) {});
  if (!stream.ok()) GTEST_SKIP() << "the input cannot be opened here: " << stream.error();
  EXPECT_TRUE(test::wait_until([&] { return got.load() > 0; }, std::chrono::seconds(30)))
      << "the capture stream never delivered samples";
  EXPECT_EQ(got.load() % config->value().channels, 0u) << "whole frames only";
  stream.value().reset();
  const auto after = got.load();
  // Not a wait for a condition: as above, some periods of a live stream are let pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), after) << "no callback after the stream is dropped";
}

}  // namespace
}  // namespace platform::audio
