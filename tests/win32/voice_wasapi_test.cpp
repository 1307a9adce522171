// The WASAPI layer on whatever endpoints the system has: the mix format is reported,
// and a render stream asks for samples until it is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio.h"

namespace platform::audio {
namespace {

TEST(VoiceWasapi, RenderStreamAsksForSamplesUntilDropped) {
  const auto config = default_config(Direction::output);
  if (!config) GTEST_SKIP() << "no audio output on this system";
  ASSERT_TRUE(config->ok()) << config->error();
  EXPECT_GT(config->value().sample_rate, 0u);
  EXPECT_GT(config->value().channels, 0u);
  std::atomic<std::size_t> asked{0};
  auto stream = open_output(config->value(), [&](void*, std::size_t n) { asked += n; }, [](const std::string&) {});
  if (!stream.ok()) GTEST_SKIP() << "the output cannot be opened here: " << stream.error();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (asked.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(asked.load(), 0u);
  stream.value().reset();
  const auto after = asked.load();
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(got.load(), 0u);
  EXPECT_EQ(got.load() % config->value().channels, 0u) << "whole frames only";
  stream.value().reset();
  const auto after = got.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), after) << "no callback after the stream is dropped";
}

}  // namespace
}  // namespace platform::audio
