/*
 * Shows and speaks the five intro lines in turn, synthesizing each line's speech while the one
 * before it is on screen. A run belongs to the generation value it was given: once the shared
 * counter moves on, play stops at its next check. The calls block through synthesis and waiting,
 * so they need a thread that can be held that long. run_first_time waits for the desk, takes a
 * fresh generation and sets the marker after play returns, while replay runs under its caller's
 * value.
 */
#include "intro/intro.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account.h"
#include "desk/win/windows.h"
#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "markers.h"
#include "page_events/page_events.h"
#include "platform/app.h"
#include "util/fatal.h"
#include "util/threads.h"
#include "util/utf.h"
#include "voice/voice.h"

namespace velorin::intro {
namespace {

using Samples = std::optional<std::vector<std::int16_t>>;

std::future<Samples> synthesize_line(const std::string& line) {
  try {
    // The line is captured by copy because the task runs on another thread. An exception thrown by
    // the synthesis itself is kept in the future and surfaces at get(); the catch below sees only
    // a failed thread launch.
    return std::async(std::launch::async, [line] { return voice::synthesize(line); });
  } catch (const std::system_error&) {
    util::fatal("failed to spawn thread");
  }
}

}  // namespace

// Shortcut names and the way to the menu are looked up at each call, so the text follows what the
// start registered by then.
std::array<std::string, 5> lines(bool french, bool signed_in) {
  if (french) {
    return {"Salut, moi c'est Velorin. Je reste près de ta souris pour t'aider.",
            "Pose-moi une question avec " + i18n::shortcut_words("Space", true) + ", ou parle-moi avec " +
                i18n::shortcut_words("V", true) + ".",
            "Quand ta question parle de ton écran, je le regarde. Je peux alors te montrer où cliquer et encadrer le "
            "bon bouton.",
            (i18n::menu_has_icon() ? "Clique sur " : "Ouvre ") + i18n::menu_way(true) +
                " pour le mode guide, tes conversations récentes, l'économiseur d'énergie et ton compte.",
            signed_in ? "C'est parti ! Pose-moi ta première question."
                      : "Pour commencer, connecte-toi à ton compte Velorin : je t'ouvre la connexion."};
  }
  return {"Hi, I'm Velorin. I stay close to your mouse to help you out.",
          "Ask me a question with " + i18n::shortcut_words("Space", false) + ", or talk to me with " +
              i18n::shortcut_words("V", false) + ".",
          "When your question is about your screen, I take a look. Then I can show you where to click and outline the "
          "right button.",
          (i18n::menu_has_icon() ? "Click " : "Open ") + i18n::menu_way(false) +
              " for guide mode, your recent conversations, power saver and your account.",
          signed_in ? "All set! Ask me your first question."
                    : "To get started, sign in to your Velorin account: I'll open the sign-in for you."};
}

std::int64_t line_duration_ms(const std::string& line, std::optional<std::size_t> speech_bytes) {
  const auto chars = static_cast<std::int64_t>(util::count_chars(line));
  // The floor holds up to 44 characters and the ceiling from 89; 60 characters give 4700 ms.
  const std::int64_t text_ms = std::clamp<std::int64_t>(45 * chars + 2000, 4000, 6000);
  if (!speech_bytes) return text_ms;
  // Half a sample per byte at 22050 samples a second: 220500 bytes last 5000 ms, so the line stays
  // 5700 ms.
  const double speech_ms = static_cast<double>(*speech_bytes) * 0.5 / 22050.0 * 1000.0 + 700.0;
  return std::max<std::int64_t>(text_ms, static_cast<std::int64_t>(speech_ms));
}

void play(std::uint64_t g) {
  // Read once, so that the last line's wording and the account call at the end agree even if the
  // sign-in state changes during the intro.
  const bool signed_in = account::session_token().has_value();
  const auto all = lines(i18n::is_french(), signed_in);
  set_playing(true);
  auto synthesis = synthesize_line(all[0]);
  for (std::size_t i = 0; i < all.size(); ++i) {
    Samples samples;
    try {
      samples = synthesis.get();
    } catch (...) {
      // Failed speech does not end the intro: the line is still shown, timed by its text alone.
      samples.reset();
    }
    // Checked after the wait for speech, during which the run may have been cut. The playing flag
    // is left alone, as a newer run may have set it.
    if (generation() != g) return;
    if (i + 1 < all.size()) synthesis = synthesize_line(all[i + 1]);
    const std::int64_t duration =
        line_duration_ms(all[i], samples ? std::optional<std::size_t>(samples->size() * 2) : std::nullopt);
    page_events::emit(page_events::Id::intro, {{"ms", duration}, {"text", all[i]}});
    if (samples) {
      // Playback gets its own thread so that this loop keeps the time; the samples are moved out
      // only after their size has set the duration.
      util::spawn("intro_speech", [line = std::move(*samples)]() mutable { voice::play_pcm(std::move(line)); });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(duration);
    // Sleeping in short steps lets a cut be noticed within about 100 ms instead of at the line's
    // end.
    while (generation() == g && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (generation() != g) return;
  set_playing(false);
  if (!signed_in) account::account_info();
}

void run_first_time() {
  run_first_time([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

void run_first_time(const std::function<void(std::chrono::milliseconds)>& pause) {
  std::chrono::milliseconds waited{0};
  while (!desk::win::started()) {
    // Giving up here leaves the marker unset.
    if (waited > std::chrono::seconds(60)) return;
    pause(std::chrono::seconds(1));
    waited += std::chrono::seconds(1);
  }
  pause(std::chrono::seconds(3));
  // A ghost the user hid in the first seconds gets no intro, and is not offered it again
  // at the next start: the tray's "intro" item still plays it.
  if (const auto overlay = desk::win::window("overlay"); overlay && platform::app::is_visible(overlay->label))
    play(next_generation());
  markers::set("onboarded", true);
}

void replay(std::uint64_t g) { play(g); }

}  // namespace velorin::intro
