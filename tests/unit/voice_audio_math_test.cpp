// The sound arithmetic: mixing while recording, the 16 kHz conversion, and the
// playback queue spread over devices of any rate and format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "voice/audio_math.h"

namespace velorin::voice {
namespace {

// Checks the sample arithmetic on short inputs whose results can be worked out by hand. In the
// ramp each sample equals its index, so a resampled value shows which inputs were averaged or
// interpolated. The capture tests push raw device frames into a shared CaptureBuffer, in mono and
// in call order. The playback tests go the other way: an output state takes samples from a
// PlaybackQueue as it fills device blocks, so successive fills continue where the last one
// stopped.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i);
  return x;
}

struct ResampleCase {
  const char* name;
  std::uint32_t rate;
  std::size_t n;
  std::vector<float> first;  // expected leading outputs for the input 0, 1, 2, ...
  std::size_t length;
};

TEST(VoiceResample, BlocksAndInterpolationByRate) {
  // At 44100 one output covers 2.75625 inputs, with block edges rounded down to 0, 2, 5 and 8: the
  // means of 0-1, 2-4 and 5-7 are 0.5, 3 and 6. At 8000 the step is half a sample, and the last
  // output repeats 3 because nothing follows it.
  const std::vector<ResampleCase> cases = {
      {"48000: means of three", 48000, 48000, {1.0f, 4.0f, 7.0f}, 16000},
      {"44100: blocks of 2 or 3", 44100, 441, {0.5f, 3.0f, 6.0f}, 160},
      {"8000: halves between samples", 8000, 4, {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}, 8},
      {"16000: unchanged", 16000, 5, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 5},
      {"0: unchanged", 0, 3, {0.0f, 1.0f, 2.0f}, 3},
  };
  for (const auto& c : cases) {
    const auto out = resample_to_16k(ramp(c.n), c.rate);
    ASSERT_EQ(out.size(), c.length) << c.name;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.first[i]) << c.name << " at " << i;
  }
  EXPECT_TRUE(resample_to_16k({}, 48000).empty());
  EXPECT_TRUE(resample_to_16k({0.5f}, 48000).empty()) << "one sample at 48 kHz makes no output sample";
}

TEST(VoiceCapture, MixesFramesAndConvertsEachFormat) {
  auto buffer = std::make_shared<CaptureBuffer>();
  const CaptureState stereo{buffer, 2};
  const float f[] = {0.25f, 0.75f, -1.0f, 1.0f, 0.5f};
  collect_input_f32(stereo, f, 5);
  ASSERT_EQ(buffer->samples.size(), 3u) << "5 samples over 2 channels: the last frame is the fifth alone";
  // A frame is the mean of its channels: (0.25 + 0.75) / 2 = 0.5. The lone fifth sample is divided
  // by the one value present, so it stays 0.5 instead of 0.25.
  EXPECT_FLOAT_EQ(buffer->samples[0], 0.5f);
  EXPECT_FLOAT_EQ(buffer->samples[1], 0.0f);
  EXPECT_FLOAT_EQ(buffer->samples[2], 0.5f);

  buffer->samples.clear();
  const CaptureState mono{buffer, 1};
  const std::int16_t i16[] = {-32768, 16384};
  collect_input_i16(mono, i16, 2);
  // Unsigned samples are centred on 32768, which is silence, so 0 is the lowest level, -1.
  const std::uint16_t u16[] = {32768, 0};
  collect_input_u16(mono, u16, 2);
  const std::int32_t i32[] = {std::numeric_limits<std::int32_t>::min(), 1 << 30};
  collect_input_i32(mono, i32, 2);
  const std::vector<float> expected = {-1.0f, 0.5f, 0.0f, -1.0f, -1.0f, 0.5f};
  EXPECT_EQ(buffer->samples, expected);

  buffer->samples.clear();
  // The bound counts mixed mono samples, not raw device samples.
  buffer->max_samples = 2;
  collect_input_f32(mono, f, 5);
  EXPECT_EQ(buffer->samples.size(), 2u) << "a recording stops growing at its bound";
}

TEST(VoiceCapture, SixteenBitConversion) {
  // Values are clamped to -1..1, multiplied by 32767 and cut toward zero: 0.5 gives 16383.5, hence
  // 16383. NaN becomes silence.
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {{1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767}, {-7.0f, -32767}, {0.5f, 16383}, {-0.00001f, 0}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(to_i16(c.in), c.out) << c.in;
}

std::shared_ptr<PlaybackQueue> queue_of(std::vector<float> samples, bool finished) {
  auto q = std::make_shared<PlaybackQueue>();
  q->samples.assign(samples.begin(), samples.end());
  // Tells the player that no more samples will come, which lets it play the last one.
  q->finished = finished;
  return q;
}

TEST(VoicePlayback, StepsByDeviceRate) {
  // The step is 22050 divided by the device rate: 22050 / 48000 = 0.459375. A rate of 0 counts as
  // 1, which avoids a division by zero.
  const struct {
    std::uint32_t rate;
    double step;
  } steps[] = {{48000, 0.459375}, {22050, 1.0}, {16000, 1.378125}, {0, 22050.0}};
  for (const auto& s : steps) EXPECT_DOUBLE_EQ(make_output_state(nullptr, s.rate, 2).step, s.step) << s.rate;
  EXPECT_EQ(make_output_state(nullptr, 48000, 0).channels, 1u);

  // At 22050 Hz each frame plays one sample; the last waits for the end of the feed.
  auto q = queue_of({0.1f, 0.2f, 0.3f}, false);
  auto state = make_output_state(q, 22050, 2);
  float out[8];
  fill_output_f32(state, out, 8);
  const float expected[] = {0.1f, 0.1f, 0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
  // The silent frames did not use up 0.3; it stays queued until more samples or the end of the
  // feed.
  ASSERT_EQ(q->samples.size(), 1u);
  q->finished = true;
  fill_output_f32(state, out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  EXPECT_TRUE(q->samples.empty());

  // At 44100 Hz the samples in between are interpolated.
  auto q2 = queue_of({0.0f, 1.0f, 0.0f}, true);
  auto half = make_output_state(q2, 44100, 1);
  // The step is 0.5, so the frames read positions 0, 0.5, 1 and 1.5.
  float mid[4];
  fill_output_f32(half, mid, 4);
  const float expected_mid[] = {0.0f, 0.5f, 1.0f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(mid[i], expected_mid[i]) << i;
}

TEST(VoicePlayback, DeviceFormats) {
  auto q = queue_of({1.0f, -1.0f, 0.5f, 0.5f}, true);
  auto state = make_output_state(q, 22050, 1);
  std::int16_t i16[3];
  fill_output_i16(state, i16, 3);
  // Output scales by 32768 and clamps, so 1.0 stops at 32767 while -1.0 reaches -32768. This
  // differs from to_i16, which scales by 32767.
  EXPECT_EQ(i16[0], 32767);
  EXPECT_EQ(i16[1], -32768);
  EXPECT_EQ(i16[2], 16384);

  auto silent = make_output_state(std::make_shared<PlaybackQueue>(), 48000, 2);
  std::uint16_t u16[2];
  fill_output_u16(silent, u16, 2);
  // Silence in unsigned samples is the midpoint 32768; 0 would be full negative level.
  EXPECT_EQ(u16[0], 32768u);
  EXPECT_EQ(u16[1], 32768u);

  auto q32 = queue_of({1.0f, -1.0f, 0.25f}, true);
  auto s32 = make_output_state(q32, 22050, 1);
  std::int32_t i32[3];
  fill_output_i32(s32, i32, 3);
  // 1.0 times 2^31 does not fit, so it is clamped to the maximum; 0.25 gives 2^29.
  EXPECT_EQ(i32[0], std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(i32[1], std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(i32[2], 1 << 29);
}

TEST(VoicePlayback, BytesJoinAcrossChunks) {
  PlaybackQueue q;
  std::string pending;
  // The length is passed because a plain literal would end at its first zero byte. Samples are
  // little-endian: 00 40 is 16384, or 0.5, and the spare 00 joins the next chunk's c0 to make
  // -16384, or -0.5.
  append_pcm_bytes(q, pending, std::string("\x00\x40\x00", 3));
  EXPECT_EQ(pending.size(), 1u);
  append_pcm_bytes(q, pending, std::string("\xc0\xff", 2));
  ASSERT_EQ(q.samples.size(), 2u);
  EXPECT_FLOAT_EQ(q.samples[0], 0.5f);
  EXPECT_FLOAT_EQ(q.samples[1], -0.5f);
  EXPECT_EQ(pending, "\xff") << "an odd last byte waits for its partner";
}

}  // namespace
}  // namespace velorin::voice
