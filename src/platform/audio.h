#pragma once
// The default microphone and loudspeaker of the system, as streams of interleaved
// samples in the device's own format. The layer runs the data callbacks on a thread
// of its own; dropping a stream stops it, and no callback runs after its destruction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace platform::audio {

enum class SampleFormat { i8, i16, i24, i32, i64, u8, u16, u32, u64, f32, f64 };

// The lower-case name used in messages ("i16", "f32"...).
const char* format_name(SampleFormat format);

enum class Direction { input, output };

struct StreamConfig {
  std::uint32_t sample_rate = 0;  // frames per second
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::f32;
};

// The default device's own configuration; nothing when there is no default device,
// an error text when the device is there but cannot be asked.
std::optional<util::Result<StreamConfig>> default_config(Direction direction);

class Stream {
 public:
  virtual ~Stream() = default;
};

// Interleaved samples of the stream's format; `samples` counts samples, not frames.
using InputCallback = std::function<void(const void* data, std::size_t samples)>;
using OutputCallback = std::function<void(void* data, std::size_t samples)>;
using ErrorCallback = std::function<void(const std::string& description)>;

// Builds a stream on the default device with the given configuration and starts it.
util::Result<std::unique_ptr<Stream>> open_input(const StreamConfig& config, InputCallback on_data, ErrorCallback on_error);
util::Result<std::unique_ptr<Stream>> open_output(const StreamConfig& config, OutputCallback on_data, ErrorCallback on_error);

}  // namespace platform::audio
