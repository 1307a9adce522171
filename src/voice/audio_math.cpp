/*
 * Converts sound between device formats and mono float samples, in both directions. The capture
 * side appends one averaged sample per frame to a CaptureBuffer; resample_to_16k and to_i16 then
 * work on plain vectors and take no lock. On the playback side append_pcm_bytes feeds a
 * PlaybackQueue and the fill_output functions drain it, at the pace make_output_state worked out.
 * The buffer and the queue each carry a lock, but an OutputState has none of its own, so one
 * callback at a time may use it.
 */
#include "voice/audio_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velorin::voice {
namespace {

template <typename T, typename Convert>
void collect(const CaptureState& state, const T* data, std::size_t count, Convert convert) {
  const std::size_t c = std::max<std::size_t>(state.channels, 1);
  std::lock_guard guard(state.buffer->lock);
  auto& out = state.buffer->samples;
  // Rounded up, so a partial last frame counts: 5 values on 2 channels give 3 frames, the last
  // holding 1 value.
  const std::size_t frames = (count + c - 1) / c;
  const std::size_t room = out.size() < state.buffer->max_samples ? state.buffer->max_samples - out.size() : 0;
  const std::size_t take = std::min(frames, room);
  // The flag keeps later overflowing blocks from calling on_full again; the part of this block
  // that still fits is appended below.
  if (take < frames && !state.buffer->full) {
    state.buffer->full = true;
    state.buffer->on_full();
  }
  out.reserve(out.size() + take);
  for (std::size_t f = 0; f < take; ++f) {
    const std::size_t start = f * c;
    const std::size_t length = std::min(c, count - start);
    float sum = 0.0f;
    for (std::size_t i = 0; i < length; ++i) sum += convert(data[start + i]);
    out.push_back(sum / static_cast<float>(length));
  }
}

// One output value per frame, by the queue's rules.
template <typename T, typename Convert>
void fill(OutputState& state, T* data, std::size_t count, Convert convert) {
  std::lock_guard guard(state.queue->lock);
  auto& q = state.queue->samples;
  const bool finished = state.queue->finished.load();
  const std::size_t c = std::max<std::size_t>(state.channels, 1);
  for (std::size_t start = 0; start < count; start += c) {
    float v = 0.0f;
    // A lone sample has no neighbour to interpolate towards: it is held back, and silence played,
    // until another arrives or finished says none will.
    if (q.size() == 1) {
      if (finished) {
        v = q.front();
        q.pop_front();
        state.position = 0.0;
      }
    } else if (q.size() >= 2) {
      const float a = q[0];
      const float b = q[1];
      // With a step of 0.5 and 0.0 then 1.0 in front, two frames give 0.0 and 0.5; position then
      // reaches 1.0 and the front sample is dropped.
      v = a + static_cast<float>(state.position) * (b - a);
      state.position += state.step;
      while (state.position >= 1.0 && !q.empty()) {
        q.pop_front();
        state.position -= 1.0;
      }
    }
    const T out = convert(v);
    for (std::size_t i = start; i < std::min(start + c, count); ++i) data[i] = out;
  }
}

std::int16_t output_i16(float v) {
  // Tested first because clamp lets NaN through, and converting NaN to an integer is undefined.
  // Below, 1.0 scales to 32768 and is held to 32767, while -1.0 gives exactly -32768.
  if (std::isnan(v)) return 0;
  const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

void collect_input_f32(const CaptureState& state, const float* data, std::size_t count) {
  collect(state, data, count, [](float x) { return x; });
}
void collect_input_i16(const CaptureState& state, const std::int16_t* data, std::size_t count) {
  collect(state, data, count, [](std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); });
}
void collect_input_i32(const CaptureState& state, const std::int32_t* data, std::size_t count) {
  collect(state, data, count, [](std::int32_t x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); });
}
// Unsigned samples rest at 32768, so that value becomes 0.0 and 0 becomes -1.0.
void collect_input_u16(const CaptureState& state, const std::uint16_t* data, std::size_t count) {
  collect(state, data, count,
          [](std::uint16_t x) { return static_cast<float>(static_cast<int>(x) - 32768) * (1.0f / 32768.0f); });
}

std::vector<float> resample_to_16k(const std::vector<float>& x, std::uint32_t rate) {
  if (rate == kRecordingRate || rate == 0 || x.empty()) return x;
  const std::size_t n = x.size();
  const double r = static_cast<double>(rate) / static_cast<double>(kRecordingRate);
  const auto m = static_cast<std::size_t>(static_cast<double>(n) / r);
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (r > 1.0) {
      // At 44100 Hz r is 2.75625, so the first blocks are samples 0-1, 2-4 and 5-7. Each block
      // holds at least one sample, which keeps the divisor above zero.
      const std::size_t s = std::min(static_cast<std::size_t>(static_cast<double>(i) * r), n - 1);
      const auto e_raw = static_cast<std::size_t>(static_cast<double>(i + 1) * r);
      const std::size_t e = e_raw > s ? std::min(e_raw, n) : s + 1;
      float sum = 0.0f;
      for (std::size_t k = s; k < e; ++k) sum += x[k];
      out.push_back(sum / static_cast<float>(e - s));
    } else {
      const double t = static_cast<double>(i) * r;
      const std::size_t j = std::min(static_cast<std::size_t>(t), n - 1);
      // The last sample has no successor and stands in for it: at 8000 Hz two samples a and b
      // become a, their midpoint, b, b.
      const std::size_t k = j + 1 < n ? j + 1 : j;
      const auto f = static_cast<float>(t - static_cast<double>(j));
      out.push_back(f * (x[k] - x[j]) + x[j]);
    }
  }
  return out;
}

std::int16_t to_i16(float sample) {
  if (std::isnan(sample)) return 0;
  // Truncation turns 0.5 into 16383, and -1.0 gives -32767, so -32768 is never produced.
  return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

std::vector<std::int16_t> to_i16(const std::vector<float>& samples) {
  std::vector<std::int16_t> out;
  out.reserve(samples.size());
  for (const float s : samples) out.push_back(to_i16(s));
  return out;
}

OutputState make_output_state(std::shared_ptr<PlaybackQueue> queue, std::uint32_t device_rate, std::uint16_t channels) {
  OutputState state;
  state.queue = std::move(queue);
  state.channels = channels == 0 ? 1 : channels;
  // A 44100 Hz device gets a step of 0.5, two frames per speech sample. A rate of 0 counts as 1 to
  // avoid dividing by zero.
  state.step = static_cast<double>(kSpeechRate) / static_cast<double>(device_rate == 0 ? 1 : device_rate);
  return state;
}

void fill_output_f32(OutputState& state, float* data, std::size_t count) {
  fill(state, data, count, [](float v) { return v; });
}
void fill_output_i16(OutputState& state, std::int16_t* data, std::size_t count) { fill(state, data, count, output_i16); }
void fill_output_u16(OutputState& state, std::uint16_t* data, std::size_t count) {
  // Flipping the top bit moves the signed range onto the unsigned one: -32768 becomes 0, 0 becomes
  // 32768 and 32767 becomes 65535.
  fill(state, data, count, [](float v) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(output_i16(v)) ^ 0x8000u); });
}
void fill_output_i32(OutputState& state, std::int32_t* data, std::size_t count) {
  fill(state, data, count, [](float v) -> std::int32_t {
    const float scaled = v * 2147483648.0f;
    if (std::isnan(scaled)) return 0;
    // The limits are tested before the cast because a float cannot hold 2147483647 exactly, and
    // casting an out-of-range value is undefined.
    if (scaled >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (scaled <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(scaled);
  });
}

void append_pcm_bytes(PlaybackQueue& queue, std::string& pending, std::string_view bytes) {
  pending.append(bytes);
  const std::size_t pairs = pending.size() / 2;
  {
    std::lock_guard guard(queue.lock);
    for (std::size_t i = 0; i < pairs; ++i) {
      // Read as unsigned, or a low byte above 127 would spread its sign over the high byte. The
      // bytes 00 40 give 16384, queued as 0.5.
      const auto lo = static_cast<unsigned char>(pending[2 * i]);
      const auto hi = static_cast<unsigned char>(pending[2 * i + 1]);
      const auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
      queue.samples.push_back(static_cast<float>(x) * (1.0f / 32768.0f));
    }
  }
  // The lock does not cover pending, so the caller must keep one string per stream and not share
  // it between threads.
  pending.erase(0, pairs * 2);
}

}  // namespace velorin::voice
