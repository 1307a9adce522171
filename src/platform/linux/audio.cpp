/*
 * Records and plays sound through PulseAudio, and asks the server which format its default device
 * uses. The query runs a private main loop on the caller's thread: a first reply names the device,
 * a second request fetches its details, and the callbacks leave the answers in one Query that the
 * loop watches. Opening a stream checks the format, connects through the blocking simple API and
 * hands the handle to a PulseStream, whose thread trades chunks with the caller's callback until
 * the stream is destroyed or PulseAudio reports an error.
 */
#include "platform/audio.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform::audio {

namespace {

constexpr const char* kAppName = "Velorin";

// What the server says about its default source or sink.
struct Query {
  Direction direction = Direction::input;
  bool done = false;
  bool found = false;
  std::string error;
  std::string device_name;
  pa_sample_spec sample_format{};
};

// A lookup by name answers twice: first the device with eol 0, which is stored, then a closing
// call with eol above 0, which ends the wait. A negative eol is a failed lookup and ends it with
// found still false.
void on_device(const pa_sample_spec& sample_format, int eol, Query& query) {
  if (eol < 0) {
    query.done = true;
    return;
  }
  if (eol > 0) {
    query.done = true;
    return;
  }
  query.sample_format = sample_format;
  query.found = true;
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto& q = *static_cast<Query*>(user);
  if (info != nullptr) on_device(info->sample_spec, 0, q);
  else on_device({}, eol == 0 ? 1 : eol, q);
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto& q = *static_cast<Query*>(user);
  if (info != nullptr) on_device(info->sample_spec, 0, q);
  else on_device({}, eol == 0 ? 1 : eol, q);
}

// Second step of the query: picks the default device's name and asks for its details with the same
// user pointer. After a successful request done stays false, so the loop keeps running until
// on_source or on_sink answers.
void on_server(pa_context* context, const pa_server_info* info, void* user) {
  auto& q = *static_cast<Query*>(user);
  const char* name = info == nullptr ? nullptr
                     : q.direction == Direction::input ? info->default_source_name
                                                       : info->default_sink_name;
  if (name == nullptr || *name == '\0') {
    q.done = true;
    return;
  }
  q.device_name = name;
  pa_operation* op = q.direction == Direction::input ? pa_context_get_source_info_by_name(context, name, on_source, user)
                                                     : pa_context_get_sink_info_by_name(context, name, on_sink, user);
  if (op == nullptr) {
    q.error = pa_strerror(pa_context_errno(context));
    q.done = true;
  } else {
    // Gives up this reference only; the request goes on and its callback still comes.
    pa_operation_unref(op);
  }
}

SampleFormat from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::u8;
    case PA_SAMPLE_S16NE: return SampleFormat::i16;
    case PA_SAMPLE_S32NE: return SampleFormat::i32;
    case PA_SAMPLE_FLOAT32NE: return SampleFormat::f32;
    // Packed 24-bit samples and those held in 32-bit words become the same i24, so the packing is
    // lost; to_pulse has no way back, and open refuses i24.
    case PA_SAMPLE_S24NE:
    case PA_SAMPLE_S24_32NE: return SampleFormat::i24;
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::i8;
    default: return SampleFormat::i64;  // foreign byte order: not one the program handles
  }
}

bool to_pulse(SampleFormat format, pa_sample_format_t& out) {
  switch (format) {
    case SampleFormat::u8: out = PA_SAMPLE_U8; return true;
    case SampleFormat::i16: out = PA_SAMPLE_S16NE; return true;
    case SampleFormat::i32: out = PA_SAMPLE_S32NE; return true;
    case SampleFormat::f32: out = PA_SAMPLE_FLOAT32NE; return true;
    default: return false;
  }
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8: return 1;
    case SampleFormat::i16:
    case SampleFormat::u16: return 2;
    default: return 4;
  }
}

class PulseStream final : public Stream {
 public:
  PulseStream(pa_simple* handle, Direction direction, StreamConfig config, InputCallback in, OutputCallback out,
              ErrorCallback error)
      : handle_(handle), config_(config), in_(std::move(in)), out_(std::move(out)), error_(std::move(error)) {
    // Started last, once the members it reads are set. Callbacks can therefore run before open has
    // returned the stream.
    thread_ = std::thread([this, direction] { direction == Direction::input ? capture() : render(); });
  }
  ~PulseStream() override {
    // The thread must be done with the handle before it is freed, hence flag, join, free. Joining
    // waits for the current round to end, so a callback must not destroy its own stream.
    stop_ = true;
    thread_.join();
    pa_simple_free(handle_);
  }

 private:
  // About 10 ms per round, so that a stop is seen quickly.
  std::size_t chunk_samples() const {
    // 48000 Hz stereo gives 480 frames, or 960 samples; at 4000 Hz the floor of 64 frames applies
    // instead of 40.
    const std::size_t frames = std::max<std::size_t>(config_.sample_rate / 100, 64);
    return frames * std::max<std::size_t>(config_.channels, 1);
  }

  void capture() {
    std::vector<unsigned char> buffer(chunk_samples() * sample_bytes(config_.format));
    while (!stop_) {
      int error = 0;
      // Blocks until the whole buffer is filled. A failure is reported once and ends the thread,
      // while the handle stays open until the destructor.
      if (pa_simple_read(handle_, buffer.data(), buffer.size(), &error) < 0) {
        error_(pa_strerror(error));
        return;
      }
      in_(buffer.data(), chunk_samples());
    }
  }

  void render() {
    std::vector<unsigned char> buffer(chunk_samples() * sample_bytes(config_.format));
    while (!stop_) {
      // The buffer is reused, so the callback has to write the whole of it, silence included; what
      // it leaves would be played again from the round before.
      out_(buffer.data(), chunk_samples());
      int error = 0;
      if (pa_simple_write(handle_, buffer.data(), buffer.size(), &error) < 0) {
        error_(pa_strerror(error));
        return;
      }
    }
  }

  pa_simple* handle_;
  StreamConfig config_;
  InputCallback in_;
  OutputCallback out_;
  ErrorCallback error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

util::Result<std::unique_ptr<Stream>> open(Direction direction, const StreamConfig& config, InputCallback in,
                                           OutputCallback out, ErrorCallback error) {
  pa_sample_spec sample_format{};
  if (!to_pulse(config.format, sample_format.format)) return util::fail(std::string("format ") + format_name(config.format) + " refusé par PulseAudio");
  sample_format.rate = config.sample_rate;
  sample_format.channels = static_cast<std::uint8_t>(config.channels);
  if (!pa_sample_spec_valid(&sample_format)) return util::fail("configuration audio invalide");
  // Dropping a stream silences it at once whatever it holds, so the playback buffer
  // can be long enough to ride out a busy machine; capture hands over every 20 ms.
  const auto bytes_per_ms = static_cast<std::uint32_t>(pa_bytes_per_second(&sample_format) / 1000);
  // At 48000 Hz stereo f32 a millisecond is 384 bytes: playback aims at 57600 queued bytes and
  // capture asks for fragments of 7680. Fields set to -1 are left to the server.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = direction == Direction::output ? bytes_per_ms * 150 : static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = direction == Direction::input ? bytes_per_ms * 20 : static_cast<std::uint32_t>(-1);
  int code = 0;
  pa_simple* handle = pa_simple_new(nullptr, kAppName, direction == Direction::input ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
                                    nullptr, direction == Direction::input ? "micro" : "voix", &sample_format, nullptr, &attr, &code);
  if (handle == nullptr) return util::fail(std::string("PulseAudio : ") + pa_strerror(code));
  std::unique_ptr<Stream> stream =
      std::make_unique<PulseStream>(handle, direction, config, std::move(in), std::move(out), std::move(error));
  return stream;
}

}  // namespace

std::optional<util::Result<StreamConfig>> default_config(Direction direction) {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return util::Result<StreamConfig>(util::fail("PulseAudio : boucle impossible"));
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kAppName);
  Query query;
  query.direction = direction;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool asked = false;
  bool connected = context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  while (connected && !query.done && std::chrono::steady_clock::now() < deadline) {
    // Waits at most 100 ms per round, so the five-second limit is noticed even when the server
    // stays silent.
    if (pa_mainloop_prepare(loop, 100'000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
    const auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      connected = false;
    } else if (state == PA_CONTEXT_READY && !asked) {
      // The context is still ready in later rounds; the flag keeps the request from being sent
      // again.
      asked = true;
      if (pa_operation* op = pa_context_get_server_info(context, on_server, &query)) pa_operation_unref(op);
      else query.done = true;
    }
  }
  // The callbacks hold a pointer to the local query, so the context is closed before this function
  // returns.
  if (context != nullptr) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  // An error text is set only when the device request could not be sent. A failed connection, or
  // five seconds without an answer, ends below as no device.
  if (!query.error.empty()) return util::Result<StreamConfig>(util::fail("PulseAudio : " + query.error));
  // No sound server, or one without a default device: there is no device to use.
  if (!query.found) return std::nullopt;
  StreamConfig config;
  config.sample_rate = query.sample_format.rate;
  config.channels = query.sample_format.channels;
  config.format = from_pulse(query.sample_format.format);
  return util::Result<StreamConfig>(config);
}

util::Result<std::unique_ptr<Stream>> open_input(const StreamConfig& config, InputCallback on_data, ErrorCallback on_error) {
  return open(Direction::input, config, std::move(on_data), {}, std::move(on_error));
}

util::Result<std::unique_ptr<Stream>> open_output(const StreamConfig& config, OutputCallback on_data, ErrorCallback on_error) {
  return open(Direction::output, config, {}, std::move(on_data), std::move(on_error));
}

}  // namespace platform::audio
