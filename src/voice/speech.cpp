/*
 * Speaks a text by running piper and playing its raw sound through a queue: a feeder thread
 * appends samples, the audio callback takes them out, and the calling thread waits until the queue
 * is drained. Cutting rests on speech_generation: stop_speaking moves it on and kills the
 * registered programs, and a feeding or waiting loop that finds a number other than its own ends.
 * A new speech calls stop_speaking first and reads its number afterwards. The synthesize functions
 * run piper to its end instead, without registering it, so a cut doesn't reach them.
 */
#include "voice/speech.h"

#include <mutex>
#include <thread>

#include "i18n/i18n.h"
#include "log.h"
#include "voice/folders.h"
#include "util/threads.h"
#include "util/utf.h"
#include "voice/child_run.h"
#include "voice/transcribe.h"
#include "voice/voice.h"

namespace velorin::voice {

std::atomic<std::uint64_t> speech_generation{0};

namespace {

// The id lets speak find its own entry later, since others may have been removed or moved in the
// list by then.
struct Running {
  std::uint64_t id;
  std::shared_ptr<platform::Child> child;
};

std::mutex speech_processes_lock;
std::vector<Running> speech_processes;
std::atomic<std::uint64_t> next_process_id{1};

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void end_child(platform::Child& child) {
  child.kill();
  child.wait();
}

// Writes the text and closes the input so piper sees its end; a write error ends quietly.
void write_piper_stdin(const std::shared_ptr<platform::Child>& child, const std::string& text) {
  if (!text.empty()) (void)child->write_stdin(text);
  child->close_stdin();
}

// piper's diagnostics are not looked at, but must not fill their pipe and stall it.
void drain_stderr(const std::shared_ptr<platform::Child>& child, std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  for (auto r = child->read_stderr(buffer, sizeof buffer, deadline); r.ok() && *r > 0;
       r = child->read_stderr(buffer, sizeof buffer, deadline)) {
  }
}

}  // namespace

std::filesystem::path piper_exe() { return data_folder() / "piper" / program_file("piper"); }

std::optional<PiperPaths> piper_paths() {
  PiperPaths paths{piper_exe(), data_folder() / (i18n::is_french() ? "fr_FR-siwis-medium.onnx" : "en_US-lessac-medium.onnx")};
  if (!is_file(paths.program) || !is_file(paths.model)) return std::nullopt;
  return paths;
}

std::string piper_input(std::string text) {
  // Swaps single bytes, so the length stays and UTF-8 text remains intact: a line feed never
  // occurs inside a longer character.
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

platform::ChildSettings piper_spec(const PiperPaths& paths) {
  platform::ChildSettings child_settings;
  child_settings.program = paths.program;
  child_settings.args = {"--model", util::path_to_utf8(paths.model), "--output-raw"};
  child_settings.no_window = true;
  return child_settings;
}

void stop_speaking() {
  // Moved on before the lock is taken. speak compares its number under the same lock before it
  // registers its program, so that program is either in the list and killed here, or speak sees
  // the new number and ends it itself.
  speech_generation.fetch_add(1);
  std::lock_guard guard(speech_processes_lock);
  for (auto& running : speech_processes) end_child(*running.child);
  speech_processes.clear();
}

util::Result<std::unique_ptr<platform::audio::Stream>> open_output_stream(std::shared_ptr<PlaybackQueue> queue) {
  using platform::audio::SampleFormat;
  const auto found = platform::audio::default_config(platform::audio::Direction::output);
  if (!found) return util::fail("aucune sortie audio trouvée");
  if (!found->ok()) return util::fail(found->error());
  const auto config = found->value();
  auto state = make_output_state(std::move(queue), config.sample_rate, config.channels);
  platform::audio::OutputCallback callback;
  switch (config.format) {
    case SampleFormat::i16:
      callback = [state](void* data, std::size_t n) mutable { fill_output_i16(state, static_cast<std::int16_t*>(data), n); };
      break;
    case SampleFormat::i32:
      callback = [state](void* data, std::size_t n) mutable { fill_output_i32(state, static_cast<std::int32_t*>(data), n); };
      break;
    case SampleFormat::u16:
      callback = [state](void* data, std::size_t n) mutable { fill_output_u16(state, static_cast<std::uint16_t*>(data), n); };
      break;
    case SampleFormat::f32:
      callback = [state](void* data, std::size_t n) mutable { fill_output_f32(state, static_cast<float*>(data), n); };
      break;
    default:
      return util::fail(std::string("format audio ") + platform::audio::format_name(config.format) + " non géré");
  }
  return platform::audio::open_output(config, std::move(callback), [](const std::string& description) {
    log::warn("voix (haut-parleur) : " + description);
  });
}

void feed_from_pipe(std::shared_ptr<PlaybackQueue> queue, std::uint64_t generation, std::shared_ptr<platform::Child> child) {
  std::string pending;
  std::vector<char> buffer(16384);
  const auto deadline = std::chrono::steady_clock::now() + kSpeakLimit;
  while (speech_generation.load() == generation) {
    // Short waits, so that a cut is noticed even while piper is silent.
    const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(30));
    const auto r = child->read_stdout(buffer.data(), buffer.size(), step);
    // A timeout here is normally just the 30 ms step running out; only past the 10-minute deadline
    // does it end the speech.
    if (r.failed_with(util::ErrorKind::timed_out)) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      continue;
    }
    if (!r.ok() || *r == 0) break;
    // A read can end between the two bytes of a sample, so the same pending is handed to every
    // call.
    append_pcm_bytes(*queue, pending, std::string_view(buffer.data(), *r));
  }
  // Set however the loop ended, since wait_playback doesn't take an empty queue for the end before
  // it.
  queue->finished.store(true);
}

void feed_from_memory(std::shared_ptr<PlaybackQueue> queue, std::uint64_t generation, std::string bytes) {
  std::string pending;
  // Blocks of 16384 bytes let a cut in between: 40000 bytes go in as 16384, 16384 and 7232.
  for (std::size_t at = 0; at < bytes.size() && speech_generation.load() == generation; at += 16384) {
    append_pcm_bytes(*queue, pending, std::string_view(bytes).substr(at, 16384));
  }
  queue->finished.store(true);
}

void wait_playback(PlaybackQueue& queue, std::uint64_t generation) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (speech_generation.load() != generation) return;
    // An empty queue before this flag only means that playback has caught up with the feeder. The
    // flag is set after the last append, so empty after it means drained.
    if (!queue.finished.load()) continue;
    bool empty;
    {
      std::lock_guard guard(queue.lock);
      empty = queue.samples.empty();
    }
    if (empty) {
      // The device still holds what it was last given.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return;
    }
  }
}

void speak(const std::string& text) {
  // Looked up before stop_speaking: with piper missing, a speech already running is not cut.
  const auto paths = piper_paths();
  if (!paths) return;
  stop_speaking();
  const std::uint64_t g = speech_generation.load();
  auto started = platform::start_child(piper_spec(*paths));
  if (!started) {
    log::error("voix (piper) : " + started.error());
    return;
  }
  std::shared_ptr<platform::Child> child = std::move(started).value();
  const std::uint64_t id = next_process_id.fetch_add(1);
  {
    std::lock_guard guard(speech_processes_lock);
    // A stop that came in meanwhile has already drained the registry: this one would be missed.
    if (speech_generation.load() != g) {
      end_child(*child);
      return;
    }
    speech_processes.push_back({id, child});
  }
  const auto deadline = std::chrono::steady_clock::now() + kSpeakLimit;
  // Writing, draining and reading run side by side: on one thread, a long text could fill piper's
  // input while piper itself waits for its sound to be read.
  util::spawn("piper_stdin", [child, input = piper_input(text)] { write_piper_stdin(child, input); });
  util::spawn("piper_stderr", [child, deadline] { drain_stderr(child, deadline); });
  auto queue = std::make_shared<PlaybackQueue>();
  auto stream = open_output_stream(queue);
  // No early return here: the program is already registered and has to be removed and ended below.
  if (!stream.ok()) {
    log::error("voix (haut-parleur) : " + stream.error());
  } else {
    util::spawn("speech_feeder", [queue, g, child] { feed_from_pipe(queue, g, child); });
    wait_playback(*queue, g);
    stream.value().reset();
  }
  // Stays empty when stop_speaking has taken the entry already, so the program isn't ended twice.
  std::shared_ptr<platform::Child> mine;
  {
    std::lock_guard guard(speech_processes_lock);
    for (auto it = speech_processes.begin(); it != speech_processes.end(); ++it) {
      if (it->id == id) {
        mine = it->child;
        *it = speech_processes.back();
        speech_processes.pop_back();
        break;
      }
    }
  }
  // Outside the lock, so that waiting for the process doesn't block another speech or a cut.
  if (mine) end_child(*mine);
}

void speak_thread(std::string text) { speak(text); }

std::optional<std::string> synthesize_raw(const std::string& text) {
  const auto paths = piper_paths();
  if (!paths) return std::nullopt;
  auto run = run_child(piper_spec(*paths), piper_input(text), kSynthesizeLimit);
  if (!run.ok()) {
    log::error("voix (piper) : " + run.error());
    return std::nullopt;
  }
  if (run->timed_out) {
    log::error("voix (piper) : délai dépassé");
    return std::nullopt;
  }
  const auto code = static_cast<std::uint32_t>(run->exit_code);
  // An exit code of 0 with no output is a failure too: there would be nothing to play.
  if (run->exit_code != 0 || run->output.empty()) {
    log::error("voix (piper) : code de sortie " + exit_status_text(code) + exit_status_hint(code));
    return std::nullopt;
  }
  return std::move(run->output);
}

void play_raw(std::string bytes) {
  stop_speaking();
  const std::uint64_t g = speech_generation.load();
  auto queue = std::make_shared<PlaybackQueue>();
  auto stream = open_output_stream(queue);
  if (!stream.ok()) {
    log::error("voix (haut-parleur) : " + stream.error());
    return;
  }
  // After a cut the feeder can outlive this call, so it shares the queue and owns the bytes.
  util::spawn("speech_feeder", [queue, g, bytes = std::move(bytes)]() mutable { feed_from_memory(queue, g, std::move(bytes)); });
  wait_playback(*queue, g);
  stream.value().reset();
}

std::optional<std::vector<std::int16_t>> synthesize(const std::string& text) {
  auto raw = synthesize_raw(text);
  if (!raw) return std::nullopt;
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(raw->size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first: 0x34 0x12 gives 0x1234, or 4660, and 0xff 0xff gives 65535, which becomes
    // -1. Without the unsigned char step, a byte above 0x7f could be sign-extended and spoil the
    // high byte.
    const auto lo = static_cast<unsigned char>((*raw)[2 * i]);
    const auto hi = static_cast<unsigned char>((*raw)[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return samples;
}

void play_pcm(std::vector<std::int16_t> samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (const auto s : samples) {
    // The reverse of synthesize: -2 is 0xfffe and is stored as 0xfe, 0xff.
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  play_raw(std::move(bytes));
}

}  // namespace velorin::voice
