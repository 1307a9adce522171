#pragma once
// The arithmetic of the sound paths: channels mixed down while recording, the
// recording brought to 16 kHz 16-bit, and speech at 22050 Hz spread over any
// output device through a shared queue.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::voice {

// ---- recording

// Mono samples at the device's rate, filled by the capture thread.
struct CaptureBuffer {
  std::mutex lock;
  std::vector<float> samples;
  // Samples beyond this are dropped, so a forgotten recording cannot eat the memory.
  std::size_t max_samples = SIZE_MAX;
  // Called once, on the capture thread and under the lock, when the first sample is
  // dropped; it must only hand the news on.
  std::function<void()> on_full = [] {};
  bool full = false;
};

// The state of one input data callback: where to append, and how many channels to mix.
struct CaptureState {
  std::shared_ptr<CaptureBuffer> buffer;
  std::size_t channels = 1;
};

// Appends one mono sample per frame of interleaved samples (a short last frame is
// averaged over its own length).
void collect_input_f32(const CaptureState& state, const float* data, std::size_t count);
void collect_input_i16(const CaptureState& state, const std::int16_t* data, std::size_t count);
void collect_input_i32(const CaptureState& state, const std::int32_t* data, std::size_t count);
void collect_input_u16(const CaptureState& state, const std::uint16_t* data, std::size_t count);

inline constexpr std::uint32_t kRecordingRate = 16000;

// Brings mono samples at `rate` to 16000 Hz: block means when the device is faster,
// linear interpolation when it is slower; unchanged at 16000 Hz or rate 0.
std::vector<float> resample_to_16k(const std::vector<float>& samples, std::uint32_t rate);

// Clamped to -1..1, scaled by 32767, truncated toward zero; NaN gives 0.
std::int16_t to_i16(float sample);
std::vector<std::int16_t> to_i16(const std::vector<float>& samples);

// ---- playback

inline constexpr std::uint32_t kSpeechRate = 22050;

// Mono speech samples at 22050 Hz waiting to be played.
struct PlaybackQueue {
  std::mutex lock;
  std::deque<float> samples;
  std::atomic<bool> finished{false};
};

// The state of one output data callback.
struct OutputState {
  std::shared_ptr<PlaybackQueue> queue;
  std::size_t channels = 1;
  double position = 0.0;
  double step = 1.0;  // 22050 / device rate
};

OutputState make_output_state(std::shared_ptr<PlaybackQueue> queue, std::uint32_t device_rate, std::uint16_t channels);

// Fill a buffer of interleaved samples from the queue, the same value on every channel.
void fill_output_f32(OutputState& state, float* data, std::size_t count);
void fill_output_i16(OutputState& state, std::int16_t* data, std::size_t count);
void fill_output_i32(OutputState& state, std::int32_t* data, std::size_t count);
void fill_output_u16(OutputState& state, std::uint16_t* data, std::size_t count);

// Turns raw little-endian 16-bit bytes into queued floats; an odd last byte waits in
// `pending` for its partner.
void append_pcm_bytes(PlaybackQueue& queue, std::string& pending, std::string_view bytes);

}  // namespace velorin::voice
