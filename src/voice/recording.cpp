/*
 * Opens the default input device, lets the audio layer's callback fill a shared CaptureBuffer, and
 * waits for the stop. Only then are the samples taken out, resampled to 16000 Hz where needed and
 * turned into 16-bit values. Each failure before capture goes through one helper, which reports on
 * the promise and returns no samples.
 */
#include "voice/recording.h"

#include <algorithm>
#include <memory>

#include "i18n/i18n.h"
#include "log.h"
#include "platform/audio.h"
#include "voice/audio_math.h"

namespace velorin::voice {

std::vector<std::int16_t> record_microphone(std::promise<util::Status>& ready, std::future<void> stop,
                                            std::chrono::milliseconds limit, std::function<void()> on_limit) {
  using platform::audio::SampleFormat;
  auto buffer = std::make_shared<CaptureBuffer>();
  buffer->on_full = std::move(on_limit);
  auto fail = [&ready](std::string text) {
    ready.set_value(util::fail(std::move(text)));
    return std::vector<std::int16_t>{};
  };
  const auto found = platform::audio::default_config(platform::audio::Direction::input);
  if (!found) return fail(i18n::pick("aucun micro trouvé", "no microphone found"));
  if (!found->ok()) return fail(found->error());
  const auto config = found->value();
  // Counted at the device's rate, because resampling comes after the capture: 48000 Hz and 300000
  // ms give 14400000 samples. A negative limit becomes 0, as it would otherwise turn into a huge
  // unsigned number.
  buffer->max_samples = static_cast<std::size_t>(config.sample_rate == 0 ? kRecordingRate : config.sample_rate) *
                        static_cast<std::size_t>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0)) / 1000;
  const CaptureState state{buffer, config.channels == 0 ? std::size_t{1} : config.channels};
  platform::audio::InputCallback callback;
  // Each callback copies state and with it a share of the buffer, which stays alive as long as the
  // callback does.
  switch (config.format) {
    case SampleFormat::i16:
      callback = [state](const void* d, std::size_t n) { collect_input_i16(state, static_cast<const std::int16_t*>(d), n); };
      break;
    case SampleFormat::i32:
      callback = [state](const void* d, std::size_t n) { collect_input_i32(state, static_cast<const std::int32_t*>(d), n); };
      break;
    case SampleFormat::u16:
      callback = [state](const void* d, std::size_t n) { collect_input_u16(state, static_cast<const std::uint16_t*>(d), n); };
      break;
    case SampleFormat::f32:
      callback = [state](const void* d, std::size_t n) { collect_input_f32(state, static_cast<const float*>(d), n); };
      break;
    default: {
      const std::string name = platform::audio::format_name(config.format);
      return fail(i18n::pick("format audio " + name + " non géré", "unsupported audio format " + name));
    }
  }
  auto stream = platform::audio::open_input(config, std::move(callback),
                                            [](const std::string& description) { log::warn("voix (micro) : " + description); });
  if (!stream.ok()) return fail(stream.error());
  ready.set_value({});
  // wait and not get: a promise dropped without a stop would make get throw, while wait simply
  // returns.
  stop.wait();
  stream.value().reset();  // no callback runs after this
  std::vector<float> samples;
  {
    std::lock_guard guard(buffer->lock);
    samples.swap(buffer->samples);
  }
  // A rate of 0 was counted as kRecordingRate above, so those samples are left as they are.
  if (config.sample_rate != kRecordingRate && config.sample_rate != 0 && !samples.empty())
    samples = resample_to_16k(samples, config.sample_rate);
  return to_i16(samples);
}

}  // namespace velorin::voice
