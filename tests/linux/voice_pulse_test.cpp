// The voice against a real PulseAudio server started for each test: a null sink as
// the speaker (its monitor is listened to) and a source fed from a pipe as the
// microphone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "support/page_events.h"
#include "support/test_support.h"
#include "i18n/i18n.h"
#include "log.h"
#include "support/wait.h"
#include "voice/folders.h"
#include "voice/listening.h"
#include "voice/recording.h"
#include "voice/speech.h"
#include "voice/voice.h"

namespace velorin::test {
// From the X helpers (virtual_display.h), whose Xlib macros clash with this file's names.
pid_t spawn_quiet(const std::vector<std::string>& args, int fd_as_3);
}  // namespace velorin::test

namespace velorin::voice {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the voice code's recording, playback and listening shortcut against a private PulseAudio
// daemon and measures the sound that goes through. PulseServer writes the daemon's configuration
// and points the environment at its socket, so the code under test and the helpers reach it as
// their default server. Microphone feeds a tone into the pipe behind the default source,
// SpeakerMonitor collects what the default sink plays, and measure turns samples into level, pitch
// and length. The listening tests add fake speech programs to the data folder and gather the
// callbacks in Calls. The server has to be ready before a Microphone or SpeakerMonitor is made.
class PulseServer {
 public:
  PulseServer() {
    const auto root = dir_.path();
    const auto conf = root / "pa.conf";
    // The formats differ on purpose from what the tests use: the source is 44.1 kHz stereo while
    // recordings come out at 16 kHz mono, and the sink is 48 kHz float while speech is played at
    // 22050 Hz. Every test with sound therefore goes through a conversion.
    test::write_file(conf, "load-module module-native-protocol-unix auth-anonymous=1 socket=" + (root / "native").string() +
                               "\nload-module module-null-sink sink_name=speaker rate=48000 channels=2 format=float32le"
                               "\nload-module module-pipe-source source_name=mic file=" + mic_fifo().string() +
                               " format=s16le rate=44100 channels=2"
                               "\nset-default-sink speaker\nset-default-source mic\n");
    env_.set("HOME", root.string());
    // The recording's folder follows from these: TwoPressesAskTheTranscript expects the wav file
    // under root / "velorin".
    env_.set("XDG_RUNTIME_DIR", root.string());
    env_.set("PULSE_RUNTIME_PATH", (root / "runtime").string());
    env_.set("PULSE_SERVER", "unix:" + (root / "native").string());
    // A private server claims no name on a session bus, which a neighbouring test's server may hold.
    test::ScopedEnv no_bus;
    // These two matter only to the server, which takes its copy of the environment when spawned;
    // `no_bus` ends with the constructor.
    no_bus.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
    no_bus.set("DISPLAY", std::nullopt);
    // With --daemonize=no the spawned pid is the server itself, so the destructor can signal and
    // reap it. The idle time of -1 keeps it alive while no client is connected. Its log goes to a
    // file because spawn_quiet sends the output to /dev/null, and SetUp prints that file when the
    // start fails.
    pid_ = test::spawn_quiet({"pulseaudio", "-n", "-F", conf.string(), "--daemonize=no", "--exit-idle-time=-1",
                              "--use-pid-file=no", "--disable-shm=yes", "--log-target=file:" + (root / "pa.log").string()}, -1);
    // A running process is not enough: the wait lasts until the program's own audio layer finds a
    // usable default input. A failed spawn gives -1 and skips the wait.
    ready_ = pid_ > 0 && test::wait_until([] {
               const auto config = platform::audio::default_config(platform::audio::Direction::input);
               return config && config->ok();
             });
  }
  ~PulseServer() {
    // Runs before the members are destroyed, so the server has exited and been reaped while its
    // folder still exists.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  fs::path mic_fifo() const { return dir_.path() / "mic.fifo"; }
  const fs::path& root() const { return dir_.path(); }

 private:
  // First member, so destroyed last, after the environment that points into it.
  test::TempDir dir_;
  test::ScopedEnv env_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Writes a 440 Hz tone at half scale into the microphone's pipe, about in real time.
class Microphone {
 public:
  explicit Microphone(const fs::path& fifo) {
    // Opening a pipe for writing alone blocks until something has it open for reading, hence the
    // need for a ready server.
    fd_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    thread_ = std::thread([this] {
      std::size_t frame = 0;
      while (!stop_) {
        std::vector<std::int16_t> chunk;
        // 441 frames are 10 ms at 44.1 kHz. `frame` runs on from chunk to chunk: a chunk holds 4.4
        // cycles of the tone, so starting each at zero would make the wave jump.
        for (int i = 0; i < 441; ++i, ++frame) {
          const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 440.0 * frame / 44100.0)));
          chunk.push_back(v);
          chunk.push_back(v);
        }
        // 441 frames of two 16-bit samples make 1764 bytes. The write blocks while the pipe is
        // full, so the server's reading holds the pace too.
        if (::write(fd_, chunk.data(), chunk.size() * 2) <= 0) return;
        // The tests use this count as their clock: 100 chunks are one second of sound handed to
        // the pipe, whatever the machine's load.
        ++chunks_;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a microphone's pace, not a wait
      }
    });
  }
  ~Microphone() {
    // The flag is looked at between chunks, so a write blocked on a full pipe ends only if the
    // server still reads. Tests keep the Microphone as a local, which goes before the fixture's
    // server.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::size_t chunks() const { return chunks_; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> chunks_{0};
  std::thread thread_;
};

// Records what the speaker plays, mono 16-bit at 48 kHz.
class SpeakerMonitor {
 public:
  SpeakerMonitor() {
    pa_sample_spec sample_format{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    // Small fragments: what the speaker plays reaches the test within a few milliseconds.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), 960};
    // The 960 in `attr` is the fragment size in bytes: 480 mono 16-bit samples, or 10 ms at 48
    // kHz, the same block the thread reads at a time. The fields at -1 are left to the server.
    handle_ = pa_simple_new(nullptr, "velorin-test", PA_STREAM_RECORD, "speaker.monitor", "monitor", &sample_format, nullptr,
                            &attr, &error);
    // No thread is started then; ok() reports it and the destructor copes with both missing.
    if (handle_ == nullptr) return;
    thread_ = std::thread([this] {
      std::vector<std::int16_t> buffer(480);
      while (!stop_) {
        // The monitor delivers silence while nothing plays, so this read keeps returning and the
        // loop gets to see `stop_`. The lock is taken only after it, so that a test looking at the
        // samples never waits for sound.
        if (pa_simple_read(handle_, buffer.data(), buffer.size() * 2, nullptr) < 0) return;
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), buffer.begin(), buffer.end());
      }
    });
  }
  ~SpeakerMonitor() {
    stop_ = true;
    // The thread reads from the handle, so it has to be joined before the handle is freed.
    if (thread_.joinable()) thread_.join();
    if (handle_ != nullptr) pa_simple_free(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  std::vector<std::int16_t> samples() {
    std::lock_guard lock(mutex_);
    // A copy, since the thread goes on appending.
    return samples_;
  }
  bool heard_sound() {
    std::lock_guard lock(mutex_);
    for (const auto s : samples_)
      if (std::abs(s) > 2000) return true;
    return false;
  }
  // Sound was heard, and after it at least this many quiet samples.
  bool heard_sound_then_quiet(std::size_t quiet) {
    // Looks back from the end for the last loud sample. With 24000 samples and `quiet` at 9600, a
    // last loud one at index 14000 gives 10000 > 9600, true; at index 14400 it gives 9600, not
    // yet. Without any loud sample the answer is false.
    std::lock_guard lock(mutex_);
    for (std::size_t i = samples_.size(); i-- > 0;)
      if (std::abs(samples_[i]) > 2000) return samples_.size() - i > quiet;
    return false;
  }

 private:
  pa_simple* handle_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::thread thread_;
};

// All zero when no block was loud enough; `rms` is in 16-bit sample units, `frequency` in Hz,
// `length` in samples.
struct ToneFigures {
  double rms = 0;
  double frequency = 0;
  std::size_t length = 0;
};

// Level, pitch and length of the sound in a recording, taken over its loud 10 ms
// blocks only: a stall of a loaded machine inserts silence, never changes the sound.
ToneFigures measure(const std::vector<std::int16_t>& x, double rate) {
  // 160 samples at 16 kHz, 480 at 48 kHz.
  const auto block = static_cast<std::size_t>(rate / 100);
  ToneFigures f;
  double sum = 0;
  std::size_t rises = 0;
  // The extra 1 is for x[i + 1], which the count of rises reads one sample past the block. A last
  // partial block is left out.
  for (std::size_t start = 0; start + block + 1 <= x.size(); start += block) {
    double energy = 0;
    for (std::size_t i = start; i < start + block; ++i) energy += static_cast<double>(x[i]) * x[i];
    // A full block of the half-scale tone has an rms of about 11585, so one needs roughly 48% of
    // tone to pass 8000. Each end of the sound can thus shift `length` by up to about half a
    // block.
    if (std::sqrt(energy / static_cast<double>(block)) < 8000) continue;  // silence, or a tone's edge
    sum += energy;
    f.length += block;
    for (std::size_t i = start; i < start + block; ++i)
      if (x[i] < 0 && x[i + 1] >= 0) ++rises;
  }
  // Avoids dividing by zero below.
  if (f.length == 0) return f;
  f.rms = std::sqrt(sum / static_cast<double>(f.length));
  // A sine rises through zero once per cycle: 440 rises in 16000 loud samples at 16 kHz are 440 /
  // 1 s = 440 Hz.
  f.frequency = static_cast<double>(rises) / (static_cast<double>(f.length) / rate);
  return f;
}

// The rms of a sine is its peak over the square root of 2, here about 11585.
const double kHalfScaleRms = 16384.0 / std::sqrt(2.0);

class VoicePulse : public ::testing::Test {
 protected:
  test::DataFolders folders;
  // After `folders`, so the server is stopped before the data folders go.
  PulseServer server;
  void SetUp() override {
    if (!server.ready()) FAIL() << "pulseaudio could not be started: " << test::read_file(server.root() / "pa.log");
  }
  // Puts both programs and the model files of both languages in place, so the tests hold whichever
  // language is in use. The models are only placeholders: the fakes stand in for the programs that
  // would read them.
  void install_fakes() {
    const auto data = data_folder();
    fs::create_directories(data / "piper");
    fs::create_directories(data / "whisper");
    fs::copy_file(VELORIN_FAKE_PIPER, piper_exe());
    fs::copy_file(VELORIN_FAKE_WHISPER, data / "whisper" / "whisper-cli");
    for (const char* name : {"ggml-base-q5_1.bin", "fr_FR-siwis-medium.onnx", "fr_FR-siwis-medium.onnx.json",
                             "en_US-lessac-medium.onnx", "en_US-lessac-medium.onnx.json"})
      test::write_file(data / name, "model");
  }
};

TEST_F(VoicePulse, RecordsAToneAt16kHz) {
  Microphone mic(server.mic_fifo());
  std::promise<util::Status> ready;
  std::promise<void> stop;
  std::vector<std::int16_t> samples;
  std::thread recorder([&] { samples = record_microphone(ready, stop.get_future()); });
  // Blocks until the recorder says whether the microphone opened; chunks are counted only from
  // then on.
  const auto started = ready.get_future().get();
  ASSERT_TRUE(started.ok()) << started.error();
  const auto from = mic.chunks();
  ASSERT_TRUE(test::wait_until([&] { return mic.chunks() >= from + 100; })) << "the microphone stalled";
  stop.set_value();
  // Only after the join may `samples` be read: the recording thread writes it.
  recorder.join();
  // About one second went in: 44.1 kHz stereo comes out as 16 kHz mono at the same pitch and level.
  ASSERT_GT(samples.size(), 8000u);
  const auto figures = measure(samples, 16000.0);
  std::printf("recorded %zu samples, rms %.0f, pitch %.1f Hz\n", samples.size(), figures.rms, figures.frequency);
  // Within 10% of 11585, and for the pitch within 13.2 Hz of 440.
  EXPECT_NEAR(figures.rms, kHalfScaleRms, kHalfScaleRms * 0.1);
  EXPECT_NEAR(figures.frequency, 440.0, 440.0 * 0.03);
}

TEST_F(VoicePulse, PlaysSpeechOnTheSpeaker) {
  SpeakerMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  // Recording must be running before anything is played, or the start of the tone would be missed
  // and its length come out short.
  ASSERT_TRUE(test::wait_until([&] { return !monitor.samples().empty(); })) << "the speaker's monitor gave nothing";
  // Half a second of a 441 Hz tone at 22050 Hz, as the speech program writes it.
  std::vector<std::int16_t> tone(11025);
  // 22050 / 441 gives exactly 50 samples a cycle.
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 441.0 * i / 22050.0)));
  play_pcm(tone);
  // 9600 samples are 200 ms of quiet, so a shorter gap within the tone is not taken for its end.
  ASSERT_TRUE(test::wait_until([&] { return monitor.heard_sound_then_quiet(9600); }))
      << "the speaker never played the tone to its end";
  const auto figures = measure(monitor.samples(), 48000.0);
  std::printf("played %zu samples at 48 kHz, rms %.0f, pitch %.1f Hz\n", figures.length, figures.rms, figures.frequency);
  EXPECT_NEAR(figures.rms, kHalfScaleRms, kHalfScaleRms * 0.1);
  EXPECT_NEAR(figures.frequency, 441.0, 441.0 * 0.03);
  // Half a second at 48 kHz is 24000 samples. The margin of 960 is two blocks of measure(), one
  // for each edge of the tone.
  EXPECT_NEAR(static_cast<double>(figures.length), 24000.0, 960.0);
}

TEST_F(VoicePulse, StopSpeakingCutsASpokenAnswer) {
  install_fakes();
  test::ScopedEnv env;
  env.set("FAKE_PIPER_HANG", "1");
  SpeakerMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  std::atomic<bool> done{false};
  std::thread speaker([&] {
    speak("Une longue réponse");
    done = true;
  });
  // EXPECT, not ASSERT: the speaking thread is stopped and joined below whatever happens.
  EXPECT_TRUE(test::wait_until([&] { return monitor.heard_sound(); })) << "the speaker never spoke";
  // The stop comes only once sound was heard, so it cuts speech already playing rather than speech
  // about to start.
  const auto cut = Clock::now();
  stop_speaking();
  // Kept in a variable so that the time is taken and printed before the check, even when it fails.
  const bool ended = test::wait_until([&] { return done.load(); }, std::chrono::seconds(30));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cut).count();
  std::printf("speech ended %lld ms after the stop\n", static_cast<long long>(ms));
  EXPECT_TRUE(ended) << "the speech went on after the stop";
  speaker.join();
}

struct Calls {
  // Guards `events` and `bubbles`. A bubble can come from another thread while the test polls,
  // hence bubbles_now(). `errors` and `questions` are filled without it, so tests read them after
  // toggle_listening has returned.
  std::mutex mutex;
  std::vector<std::string> events, errors, questions, bubbles;
  std::vector<std::string> bubbles_now() {
    std::lock_guard hold(mutex);
    return bubbles;
  }
  // The events the overlay hears.
  test::PageEvents pages{[this](const std::string& event, const nlohmann::json&, const std::optional<std::string>&) {
    std::lock_guard hold(mutex);
    events.push_back(event);
  }};
};

// The callbacks hold `calls` by reference, so it must outlive the services and whatever still runs
// with them. start_install does nothing: no test here expects an installation.
ListenServices services_for(Calls& calls) {
  ListenServices s;
  s.touch_activity = [] {};
  s.stop_intro = [] {};
  s.show_bubble = [&calls](const std::string& t) {
    std::lock_guard hold(calls.mutex);
    calls.bubbles.push_back(t);
  };
  s.answer_error = [&calls](const std::string& t) { calls.errors.push_back(t); };
  s.submit_spoken_question = [&calls](const std::string& t) { calls.questions.push_back(t); };
  s.start_install = [](std::function<void(const std::string&)>) {};
  return s;
}

TEST_F(VoicePulse, TwoPressesAskTheTranscript) {
  install_fakes();
  const auto record = server.root() / "whisper.json";
  test::ScopedEnv env;
  env.set("FAKE_WHISPER_RECORD", record.string());
  env.set("FAKE_WHISPER_OUTPUT", "  Quelle heure est-il ?\n");
  Microphone mic(server.mic_fifo());
  Calls calls;
  const auto services = services_for(calls);
  toggle_listening(services);
  ASSERT_EQ(calls.events, std::vector<std::string>{"listening"}) << (calls.errors.empty() ? "" : calls.errors[0]);
  const auto from = mic.chunks();
  ASSERT_TRUE(test::wait_until([&] { return mic.chunks() >= from + 30; })) << "the microphone stalled";
  // The second press stops, transcribes and asks before it returns, so the checks below need no
  // wait.
  toggle_listening(services);
  EXPECT_EQ(calls.events, (std::vector<std::string>{"listening", "thinking"}));
  // The blanks and the newline around the fake's output are gone.
  EXPECT_EQ(calls.questions, std::vector<std::string>{"Quelle heure est-il ?"});
  EXPECT_TRUE(calls.errors.empty());

  const auto j = nlohmann::json::parse(test::read_file(record));
  EXPECT_TRUE(j["wav_header_ok"].get<bool>());
  // 44 bytes of header plus 4000 samples of 2 bytes, or 0.25 s at 16 kHz; the 30 chunks fed in are
  // 0.3 s.
  EXPECT_GT(j["wav_size"].get<std::size_t>(), 44u + 2 * 4000u);
  const auto args = j["args"].get<std::vector<std::string>>();
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[1], (data_folder() / "ggml-base-q5_1.bin").string());
  const fs::path wav = args[3];
  // The recording goes to a folder of its own that only the owner may enter.
  EXPECT_EQ(wav.parent_path(), server.root() / "velorin");
  EXPECT_FALSE(fs::exists(wav)) << "the recording is deleted once transcribed";
  EXPECT_EQ(fs::status(wav.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_TRUE(calls.bubbles_now().empty()) << "a recording within the limit says nothing more";
}

TEST_F(VoicePulse, ATranscriptPrintedBeforeAFailedExitIsStillAsked) {
  install_fakes();
  test::ScopedEnv env;
  Microphone mic(server.mic_fifo());
  Calls calls;
  const auto services = services_for(calls);
  const struct {
    const char* exit_code;
    const char* output;
    const char* logged;
    bool asked;
  } cases[] = {
      {"3", "Quelle heure est-il ?\n", "ERROR voix (whisper) : code de sortie exit code: 3\n", true},
      {"2", " \n\t", "ERROR voix (whisper) : code de sortie exit code: 2\n", false},
  };
  // The text decides, not the exit code: exit 3 with a sentence is asked, exit 2 with only blanks
  // becomes the "heard nothing" error.
  for (const auto& c : cases) {
    env.set("FAKE_WHISPER_EXIT", c.exit_code);
    env.set("FAKE_WHISPER_OUTPUT", c.output);
    // Both cases share `calls`, so what the first one left must go.
    calls.questions.clear();
    calls.errors.clear();
    // Two presses with no wait between: the fake's output is set by the environment, so what was
    // recorded does not matter.
    toggle_listening(services);
    toggle_listening(services);
    if (c.asked) {
      EXPECT_EQ(calls.questions, std::vector<std::string>{"Quelle heure est-il ?"}) << c.exit_code;
      EXPECT_TRUE(calls.errors.empty()) << c.exit_code;
    } else {
      EXPECT_TRUE(calls.questions.empty()) << c.exit_code;
      EXPECT_EQ(calls.errors, std::vector<std::string>{i18n::pick("je n'ai rien entendu", "I didn't hear anything")})
          << c.exit_code;
    }
    // The failed exit is logged in both cases. The log is shared, but each expected line carries
    // its own exit code, so one case cannot pass on the other's line.
    EXPECT_NE(test::read_file(log::path()).find(c.logged), std::string::npos) << c.exit_code;
  }
}

TEST_F(VoicePulse, TheRecordingLimitKeepsTheStartAndSaysSo) {
  install_fakes();
  const auto record = server.root() / "whisper.json";
  test::ScopedEnv env;
  env.set("FAKE_WHISPER_RECORD", record.string());
  env.set("FAKE_WHISPER_OUTPUT", "Une très longue question");
  Microphone mic(server.mic_fifo());
  Calls calls;
  auto services = services_for(calls);
  // Short enough for a test; the bubble's wording about 5 minutes is fixed and does not follow
  // this value.
  services.recording_limit = std::chrono::milliseconds(200);
  toggle_listening(services);
  ASSERT_EQ(calls.events, std::vector<std::string>{"listening"});
  // The bubble says it while the user is still talking, before the next press.
  ASSERT_TRUE(test::wait_until([&] { return !calls.bubbles_now().empty(); })) << "no bubble was ever shown";
  EXPECT_EQ(calls.bubbles_now(),
            std::vector<std::string>{i18n::pick(
                "Je n'écoute pas plus de 5 minutes : je garde seulement les 5 premières. Appuie de nouveau sur le "
                "raccourci de la voix pour que je réponde.",
                "I don't listen for more than 5 minutes: I'm keeping only the first 5. Press the voice shortcut again "
                "and I'll answer.")});
  // Another 300 ms of sound after the limit: if it were kept, the recording would be far longer
  // than the bound below.
  const auto from = mic.chunks();
  ASSERT_TRUE(test::wait_until([&] { return mic.chunks() >= from + 30; })) << "the microphone stalled";  // sound goes on past the limit
  toggle_listening(services);
  // Reaching the limit does not ask by itself; the question comes with the second press.
  EXPECT_EQ(calls.questions, std::vector<std::string>{"Une très longue question"}) << "what was kept is asked";
  EXPECT_EQ(calls.bubbles_now().size(), 1u) << "said once";
  const auto j = nlohmann::json::parse(test::read_file(record));
  // 200 ms at 16 kHz, 2 bytes a sample: the start is kept, nothing past the limit.
  EXPECT_GT(j["wav_size"].get<std::size_t>(), 44u + 2u * 3000u);
  // 200 ms are 3200 samples, so at most 44 + 6400 bytes, with one sample of 2 bytes to spare; the
  // lower bound of 3000 allows for a slightly short start.
  EXPECT_LE(j["wav_size"].get<std::size_t>(), 44u + 2u * 3200u + 2u);
  EXPECT_NE(test::read_file(log::path()).find("WARN voix (micro) : limite d'enregistrement atteinte"), std::string::npos);
}

TEST(VoiceNoServer, NoMicrophoneIsAnErrorAnswer) {
  test::DataFolders folders;
  test::ScopedEnv env;
  // No PulseServer here: the address names a socket that does not exist, so a sound server running
  // on the machine is not reached either.
  env.set("PULSE_SERVER", "unix:" + (folders.root() / "no-server").string());
  const auto data = data_folder();
  fs::create_directories(data / "piper");
  fs::create_directories(data / "whisper");
  // Every program and model file is there, which leaves the missing microphone as the reason for
  // the error.
  for (const auto& file : {data / "piper" / "piper", data / "whisper" / "whisper-cli", data / "ggml-base-q5_1.bin",
                           data / "fr_FR-siwis-medium.onnx", data / "fr_FR-siwis-medium.onnx.json",
                           data / "en_US-lessac-medium.onnx", data / "en_US-lessac-medium.onnx.json"})
    test::write_file(file, "x");
  Calls calls;
  toggle_listening(services_for(calls));
  ASSERT_EQ(calls.errors.size(), 1u);
  EXPECT_EQ(calls.errors[0], i18n::pick("micro indisponible : aucun micro trouvé", "microphone unavailable: no microphone found"));
  // The overlay must not be told "listening" when the microphone could not be opened.
  EXPECT_TRUE(calls.events.empty());
}

}  // namespace
}  // namespace velorin::voice
