// The default endpoints through WASAPI in shared mode: the stream uses the
// endpoint's mix format, and a thread of the stream moves the packets.
#include "platform/audio.h"

#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"

namespace platform::audio {

namespace {

// Declared here rather than taken from a library: the class of the device enumerator
// and the two sub-formats of WAVEFORMATEXTENSIBLE that matter.
constexpr GUID kDeviceEnumeratorClass = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// The first field repeats the plain format tag, 1 for PCM and 3 for float; the rest is the same in
// both.
constexpr GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Holds one COM reference and releases it at the end of the scope. A pointer stored straight into
// p is adopted without AddRef. Such objects must be gone before the thread's ComScope ends, so the
// scope is declared ahead of them.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p != nullptr) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

struct ComScope {
  bool owned;
  // S_FALSE, for COM already initialised on the thread, counts as success and also needs its
  // CoUninitialize. A thread already in another apartment model gives a failure, which must not be
  // balanced.
  ComScope() : owned(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComScope() {
    if (owned) CoUninitialize();
  }
};

// Gives texts such as "GetMixFormat : 0x88890004".
std::string hr_text(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
  return std::string(what) + " : " + code;
}

EDataFlow flow(Direction direction) { return direction == Direction::input ? eCapture : eRender; }

// The device, or nothing when there is none; an error text for other failures.
std::optional<util::Result<IMMDevice*>> default_device(Direction direction) {
  // COM must be initialised on the calling thread. The device is returned as a raw pointer with a
  // reference the caller has to release; both callers hand it to a Com at once.
  Com<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(enumerator.out()));
  if (FAILED(hr)) return util::Result<IMMDevice*>(util::fail(hr_text("MMDeviceEnumerator", hr)));
  IMMDevice* device = nullptr;
  hr = enumerator->GetDefaultAudioEndpoint(flow(direction), eConsole, &device);
  if (hr == static_cast<HRESULT>(0x80070490) /* E_NOTFOUND */ || device == nullptr) return std::nullopt;
  if (FAILED(hr)) return util::Result<IMMDevice*>(util::fail(hr_text("GetDefaultAudioEndpoint", hr)));
  return util::Result<IMMDevice*>(device);
}

// Returns nothing for a format that is neither PCM nor float.
std::optional<SampleFormat> sample_format(const WAVEFORMATEX& format) {
  bool is_float = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool is_pcm = format.wFormatTag == WAVE_FORMAT_PCM;
  // 22 is the number of bytes the extensible structure adds to the basic one, so the cast is made
  // only when they are really present. The sub-format then decides in place of the tag.
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    is_float = IsEqualGUID(extensible.SubFormat, kSubtypeFloat);
    is_pcm = IsEqualGUID(extensible.SubFormat, kSubtypePcm);
  }
  if (is_float) return format.wBitsPerSample == 64 ? SampleFormat::f64 : SampleFormat::f32;
  if (!is_pcm) return std::nullopt;
  switch (format.wBitsPerSample) {
    case 8: return SampleFormat::u8;
    case 16: return SampleFormat::i16;
    case 24: return SampleFormat::i24;
    case 32: return SampleFormat::i32;
    default: return SampleFormat::i64;
  }
}

// Runs one endpoint on a thread of its own. start waits until that thread reports through a
// promise whether the endpoint opened; from then on the thread polls the device and calls the
// callbacks until stop_ is set. The callbacks thus run on the stream's thread, and their count is
// in samples, frames times channels.
class WasapiStream final : public Stream {
 public:
  WasapiStream(Direction direction, InputCallback in, OutputCallback out, ErrorCallback error)
      : direction_(direction), in_(std::move(in)), out_(std::move(out)), error_(std::move(error)) {}

  // Opens on the stream's own thread (COM objects stay in the apartment that made them).
  util::Status start() {
    // The promise lives on this stack and the thread borrows it, so run has to set it exactly once
    // on each path; without a value, get would wait forever.
    std::promise<util::Status> opened;
    auto result = opened.get_future();
    thread_ = std::thread([this, &opened] { run(opened); });
    auto status = result.get();
    // After a failure run returns by itself, so the join is short and leaves no thread behind.
    if (!status.ok()) thread_.join();
    return status;
  }

  ~WasapiStream() override {
    // The flag must be set before the join, or the loop would not end. Joining here keeps the
    // callbacks alive while run still uses them. A callback must not destroy the stream, since the
    // thread would then join itself.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(std::promise<util::Status>& opened) {
    // Declared first so that it is destroyed last, after the COM pointers below have released
    // their objects.
    ComScope com;
    auto found = default_device(direction_);
    if (!found) {
      opened.set_value(util::fail(direction_ == Direction::input ? "aucun micro" : "aucune sortie audio"));
      return;
    }
    if (!found->ok()) {
      opened.set_value(util::fail(found->error()));
      return;
    }
    Com<IMMDevice> device;
    device.p = found->value();
    Com<IAudioClient> client;
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out()));
    if (FAILED(hr)) return opened.set_value(util::fail(hr_text("IAudioClient", hr)));
    WAVEFORMATEX* format = nullptr;
    hr = client->GetMixFormat(&format);
    if (FAILED(hr)) return opened.set_value(util::fail(hr_text("GetMixFormat", hr)));
    // Both values are copied out because the format is freed right after Initialize.
    const std::size_t channels = format->nChannels == 0 ? 1 : format->nChannels;
    const std::size_t frame_bytes = format->nBlockAlign;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1'000'000 /* 100 ms */, 0, format, nullptr);
    CoTaskMemFree(format);
    if (FAILED(hr)) return opened.set_value(util::fail(hr_text("IAudioClient::Initialize", hr)));
    Com<IAudioCaptureClient> capture;
    Com<IAudioRenderClient> render;
    UINT32 buffer_frames = 0;
    if (direction_ == Direction::input) {
      hr = client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture.out()));
    } else {
      // Only playback needs the buffer size, to work out how much room is free.
      hr = client->GetBufferSize(&buffer_frames);
      if (SUCCEEDED(hr)) hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.out()));
    }
    if (FAILED(hr)) return opened.set_value(util::fail(hr_text("GetService", hr)));
    hr = client->Start();
    if (FAILED(hr)) return opened.set_value(util::fail(hr_text("IAudioClient::Start", hr)));
    // From here start may return and its promise vanish, so nothing below may touch opened.
    opened.set_value({});

    std::vector<unsigned char> silence;
    while (!stop_) {
      // The client is opened without event notification, so the loop polls. A 5 ms pause is short
      // against the 100 ms buffer asked for, and also limits how long a stop has to wait.
      Sleep(5);
      if (direction_ == Direction::input) {
        UINT32 packet = 0;
        // Several packets may have gathered during the sleep, so they are drained until none is
        // left. stop_ is tested for each one so that a steady flow cannot delay the end.
        while (!stop_ && SUCCEEDED(hr = capture->GetNextPacketSize(&packet)) && packet > 0) {
          BYTE* data = nullptr;
          UINT32 frames = 0;
          DWORD flags = 0;
          hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
          if (FAILED(hr)) break;
          // With this flag the contents of data are not to be used, so zeros of the same length
          // are passed on and the callback's timeline keeps no gap. 480 frames of 8 bytes make
          // 3840 zero bytes, announced as 960 samples for two channels.
          if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
            silence.assign(frames * frame_bytes, 0);
            in_(silence.data(), frames * channels);
          } else {
            in_(data, frames * channels);
          }
          // The packet goes back only after the callback, which therefore must not keep the
          // pointer.
          capture->ReleaseBuffer(frames);
        }
      } else {
        UINT32 padding = 0;
        hr = client->GetCurrentPadding(&padding);
        if (SUCCEEDED(hr) && buffer_frames > padding) {
          // Padding is what is queued but not yet played. With a buffer of 4800 frames and 4320
          // queued, 480 are requested.
          const UINT32 frames = buffer_frames - padding;
          BYTE* data = nullptr;
          hr = render->GetBuffer(frames, &data);
          if (SUCCEEDED(hr)) {
            // The callback has to fill the whole block, as releasing it with no flags plays
            // whatever it holds.
            out_(data, frames * channels);
            hr = render->ReleaseBuffer(frames, 0);
          }
        }
      }
      // hr holds the last result of either branch. A lost device ends the loop; after other errors
      // it tries again at the next turn, so the error callback can be called repeatedly.
      if (FAILED(hr)) {
        error_(hr_text("WASAPI", hr));
        if (hr == AUDCLNT_E_DEVICE_INVALIDATED) break;
      }
    }
    client->Stop();
  }

  Direction direction_;
  InputCallback in_;
  OutputCallback out_;
  ErrorCallback error_;
  // Written by the thread that destroys the stream and read by the stream's own, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

util::Result<std::unique_ptr<Stream>> open(Direction direction, InputCallback in, OutputCallback out, ErrorCallback error) {
  auto stream = std::make_unique<WasapiStream>(direction, std::move(in), std::move(out), std::move(error));
  // On failure start has already joined the thread, so the stream can simply be dropped.
  if (auto started = stream->start(); !started.ok()) return std::move(started).failure();
  std::unique_ptr<Stream> result = std::move(stream);
  return result;
}

}  // namespace

// Works on the caller's thread and only asks for the mix format, without starting a stream. No
// value means no device, while an error inside the value means the device could not be queried.
std::optional<util::Result<StreamConfig>> default_config(Direction direction) {
  ComScope com;
  auto found = default_device(direction);
  if (!found) return std::nullopt;
  if (!found->ok()) return util::Result<StreamConfig>(util::fail(found->error()));
  Com<IMMDevice> device;
  device.p = found->value();
  Com<IAudioClient> client;
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out()));
  if (FAILED(hr)) return util::Result<StreamConfig>(util::fail(hr_text("IAudioClient", hr)));
  WAVEFORMATEX* format = nullptr;
  hr = client->GetMixFormat(&format);
  if (FAILED(hr)) return util::Result<StreamConfig>(util::fail(hr_text("GetMixFormat", hr)));
  StreamConfig config;
  config.sample_rate = format->nSamplesPerSec;
  config.channels = format->nChannels;
  // Must come before the format is freed, since it reads that memory.
  const auto kind = sample_format(*format);
  CoTaskMemFree(format);
  if (!kind) return util::Result<StreamConfig>(util::fail("format de mixage inconnu"));
  config.format = *kind;
  return util::Result<StreamConfig>(config);
}

// Shared mode plays and records in the mix format, which default_config reported.
util::Result<std::unique_ptr<Stream>> open_input(const StreamConfig&, InputCallback on_data, ErrorCallback on_error) {
  // The output callback stays empty, as run calls only the one for its direction.
  return open(Direction::input, std::move(on_data), {}, std::move(on_error));
}

util::Result<std::unique_ptr<Stream>> open_output(const StreamConfig&, OutputCallback on_data, ErrorCallback on_error) {
  return open(Direction::output, {}, std::move(on_data), std::move(on_error));
}

}  // namespace platform::audio
