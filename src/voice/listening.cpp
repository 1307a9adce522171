/*
 * Turns presses of the voice shortcut into a spoken question. One press opens the microphone on a
 * thread of its own; the next stops it, writes the sound to a private WAV file, runs whisper-cli
 * on it and submits the transcript. The recording in progress lives in one optional under
 * recording_lock, and whether it is set decides what a press does. A second thread waits beside
 * the microphone to tell the user when the limit cuts the sound. Both threads have to be joined
 * before their Recording is destroyed.
 */
#include "voice/listening.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "i18n/i18n.h"
#include "log.h"
#include "page_events/page_events.h"
#include "platform/env.h"
#include "platform/private_files.h"
#include "platform/protect.h"
#include "util/utf.h"
#include "voice/child_run.h"
#include "voice/folders.h"
#include "voice/install.h"
#include "voice/recording.h"
#include "voice/transcribe.h"
#include "voice/voice.h"

namespace velorin::voice {
namespace {

// The news that the recording reached its limit, from the capture thread to the
// thread that tells the user.
struct LimitNews {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false;
  bool ended = false;
};

// Moved from start_recording into the global and out again by the stopping press. The promise's
// shared state moves with it, so the future held by the microphone thread still hears the stop.
struct Recording {
  std::promise<void> stop;
  std::thread thread;
  std::shared_ptr<std::optional<std::vector<std::int16_t>>> result;
  std::shared_ptr<LimitNews> limit;
  std::thread teller;  // says once that the limit cut the recording
};

std::mutex recording_lock;
std::optional<Recording> recording;

// Takes its shared pointers by value: if start_recording stops waiting and detaches the thread,
// the promise, the result and the news stay alive.
void microphone_thread(std::shared_ptr<std::promise<util::Status>> ready, std::future<void> stop,
                       std::shared_ptr<std::optional<std::vector<std::int16_t>>> result, std::chrono::milliseconds limit,
                       std::shared_ptr<LimitNews> news) {
  *result = record_microphone(*ready, std::move(stop), limit, [news] {
    {
      // The flag changes under the lock, so the teller cannot miss it between testing its
      // condition and going to sleep.
      std::lock_guard hold(news->lock);
      news->reached = true;
    }
    news->changed.notify_all();
  });
}

std::string limit_text() {
  const auto minutes = std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kMaxRecording).count());
  return i18n::pick("Je n'écoute pas plus de " + minutes + " minutes : je garde seulement les " + minutes +
                        " premières. Appuie de nouveau sur le raccourci de la voix pour que je réponde.",
                    "I don't listen for more than " + minutes + " minutes: I'm keeping only the first " + minutes +
                        ". Press the voice shortcut again and I'll answer.");
}

// Starts a recording; fails with a text already in the user's language when it cannot.
util::Status start_recording(const ListenServices& services) {
  auto ready = std::make_shared<std::promise<util::Status>>();
  auto started = ready->get_future();
  Recording next;
  next.result = std::make_shared<std::optional<std::vector<std::int16_t>>>();
  next.limit = std::make_shared<LimitNews>();
  next.thread = std::thread(microphone_thread, ready, next.stop.get_future(), next.result, services.recording_limit,
                            next.limit);
  ready.reset();  // the thread holds the only sender: its end without a report breaks the promise
  util::Status status;
  try {
    // Blocks until the microphone has started or failed. toggle_listening holds recording_lock
    // meanwhile, so another press can't start a second recording.
    status = started.get();
  } catch (const std::future_error&) {
    // Ended without reporting: it is left to finish on its own.
    next.thread.detach();
    return util::fail(i18n::pick("micro indisponible", "microphone unavailable"));
  }
  if (!status.ok()) {
    // record_microphone returns right after reporting a failure, so this join is short. Without
    // it, destroying next with a joinable thread would end the program.
    next.thread.join();
    log::error("voix (micro) : " + status.error());
    return util::fail(i18n::pick("micro indisponible : ", "microphone unavailable: ") + status.error());
  }
  // The limit never ends a recording silently: the user hears of it while still talking.
  next.teller = std::thread([news = next.limit, show = services.show_bubble] {
    std::unique_lock hold(news->lock);
    news->changed.wait(hold, [&] { return news->reached || news->ended; });
    // Tests reached, not ended: when the limit and the stop both came before this thread woke, the
    // user still gets the message.
    if (!news->reached) return;
    hold.unlock();
    log::warn("voix (micro) : limite d'enregistrement atteinte, la suite n'est pas gardée");
    show(limit_text());
  });
  recording = std::move(next);
  return {};
}

void give_up(const ListenServices& services, const std::string& message) {
  log::warn("question vocale abandonnée : " + message);
  services.answer_error(message);
}

}  // namespace

std::filesystem::path recording_folder_base() {
  if (const auto runtime = platform::env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    return util::path_from_utf8(*runtime);
  return platform::temp_folder();
}

void toggle_listening(const ListenServices& services) {
  services.touch_activity();
  services.stop_intro();
  stop_speaking();

  if (!voice_installed()) {
    // What cannot be downloaded is said first: no download the user could not use.
    if (auto possible = can_install(default_plan()); !possible.ok()) {
      services.show_bubble(possible.error());
      return;
    }
    // exchange returns the previous value, so of several presses only the one that turns false
    // into true starts the install; later ones see true until install clears it.
    if (!downloading.exchange(true)) {
      log::info("voix : pas encore installée, téléchargement lancé");
      services.show_bubble(i18n::pick(
          "Je télécharge ma voix (environ 150 Mo), une seule fois. Je te préviens quand c'est prêt.",
          "I'm downloading my voice (about 150 MB), just once. I'll let you know when it's ready."));
      services.start_install(services.show_bubble);
    } else {
      services.show_bubble(i18n::pick("Je télécharge encore ma voix…", "I'm still downloading my voice…"));
    }
    return;
  }

  std::filesystem::path wav;
  {
    // Held through the whole start or stop, up to the saved file; the failure paths unlock before
    // they call give_up. Transcription runs after this block, without the lock.
    std::unique_lock guard(recording_lock);
    if (!recording) {
      if (auto started = start_recording(services); !started.ok()) {
        guard.unlock();
        give_up(services, started.error());
        return;
      }
      guard.unlock();
      page_events::emit(page_events::Id::listening);
      return;
    }
    Recording running = std::move(*recording);
    // Moving out of the optional leaves it set, so without the reset the next press would take the
    // emptied recording for a running one.
    recording.reset();
    // The order matters: the stop wakes record_microphone, the join makes its result readable
    // without a lock, and only then is the teller told that no limit news can follow.
    running.stop.set_value();
    running.thread.join();
    {
      std::lock_guard hold(running.limit->lock);
      running.limit->ended = true;
    }
    running.limit->changed.notify_all();
    // Needs ended to be set above, or it would wait forever when the limit was not reached.
    running.teller.join();
    if (!*running.result) {
      guard.unlock();
      give_up(services, i18n::pick("micro indisponible", "microphone unavailable"));
      return;
    }
    // The recording is the user's voice: a folder of their own, a file only they can read.
    auto folder = platform::private_folder(recording_folder_base(), "velorin");
    std::string error = folder.error();
    // The argument also stores the path in wav, which whisper-cli and the cleanup use below. An
    // empty error text is the sign of success for both calls.
    if (folder.ok()) error = platform::write_private_file(wav = folder.value() / "velorin-voice.wav", wav_bytes(**running.result)).error();
    if (!error.empty()) {
      const std::string message = i18n::pick("je n'ai pas pu enregistrer ta voix : ", "I couldn't record your voice: ") + error;
      log::error("voix (micro) : " + message);
      guard.unlock();
      give_up(services, message);
      return;
    }
  }

  page_events::emit(page_events::Id::thinking);
  // Deletes the recording on every way out from here, the early returns included. The error_code
  // form keeps a failed removal from throwing out of the destructor.
  struct RemoveAfter {
    std::filesystem::path file;
    ~RemoveAfter() {
      std::error_code ec;
      std::filesystem::remove(file, ec);
    }
  } remove_after{wav};
  const auto program = whisper_cli();
  if (!program) {
    give_up(services, i18n::pick("Il me manque le programme qui m'écoute (whisper-cli) : réinstalle Velorin.",
                                 "I'm missing the program that listens to you (whisper-cli): reinstall Velorin."));
    return;
  }
  platform::ChildSettings child_settings;
  child_settings.program = *program;
  child_settings.args = whisper_args(data_folder() / recognition_model().name, wav, i18n::language(),
                           std::thread::hardware_concurrency());
  child_settings.no_window = true;
  auto run = run_child(child_settings, {}, kTranscribeLimit);
  if (!run.ok()) {
    const std::string message = i18n::pick("whisper ne démarre pas : ", "whisper doesn't start: ") + run.error();
    log::error("voix (whisper) : " + message);
    give_up(services, message);
    return;
  }
  if (run->timed_out) {
    log::error("voix (whisper) : délai dépassé");
    give_up(services, i18n::pick("j'ai mis trop de temps à t'écouter, réessaie avec une question plus courte",
                                 "listening took me too long, try again with a shorter question"));
    return;
  }
  if (run->exit_code != 0) {
    // whisper-cli may end badly after printing the whole transcript (a failure while
    // cleaning up): the code is logged and what it printed is used. An empty output
    // is still nothing heard, below.
    const auto code = static_cast<std::uint32_t>(run->exit_code);
    log::error("voix (whisper) : code de sortie " + exit_status_text(code) + exit_status_hint(code));
  }
  const std::string transcript = transcript_from(run->output);
  // Also the end for a run that failed without printing anything: its exit code was only logged
  // above.
  if (transcript.empty()) {
    log::warn("voix (whisper) : transcription vide");
    give_up(services, i18n::pick("je n'ai rien entendu", "I didn't hear anything"));
    return;
  }
  services.submit_spoken_question(transcript);
}

}  // namespace velorin::voice
