/*
 * Keeps the wired services of the voice and passes them to the listening code when the shortcut is
 * used. Until a bubble and a question handler are wired, their text goes to the log.
 */
#include "voice/voice.h"

#include <nlohmann/json.hpp>

#include "log.h"
#include "page_events/answer.h"
#include "page_events/page_events.h"
#include "voice/listening.h"

namespace velorin::voice {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{});
  return *wired;  // outlives every thread
}

void Services::default_show_bubble(const std::string& text) { log::info("voix (bulle) : " + text); }

void Services::default_submit_spoken_question(const std::string& transcript) {
  log::warn("question vocale sans destinataire : " + transcript);
}

// Speech output lives in speech.cpp; the voice question in listening.cpp.

void toggle_listening() {
  // One local copy, so the four wired functions come from the same get() even if the services are
  // rewired meanwhile.
  const Services wired = services().get();
  toggle_listening(ListenServices{
      .touch_activity = wired.touch_activity,
      .stop_intro = wired.stop_intro,
      .show_bubble = wired.show_bubble,
      .answer_error = [](const std::string& text) { page_events::emit(page_events::Id::answer, page_events::answer_error(text)); },
      .submit_spoken_question = wired.submit_spoken_question,
  });
}

}  // namespace velorin::voice
