/*
 * Routes each desk event to the code that acts on it: page events, sign-in, questions, voice or
 * visibility. handle_desk_event unpacks the variant, and the type it holds selects the handle
 * overload. No state is kept here; what must last between events lives in the modules called.
 */
#include "shell_bridge/desk_events.h"

#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "log.h"
#include "page_events/page_events.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/question.h"
#include "shell_bridge/services.h"
#include "shell_bridge/sign_in.h"
#include "shell_bridge/state.h"
#include "shell_bridge/visibility.h"
#include "util/text.h"
#include "voice/voice.h"

namespace velorin::shell_bridge {
namespace {

void handle(desk_event::Fullscreen&& event) { page_events::emit(page_events::Id::fullscreen, event.busy); }

void handle(desk_event::Summon&&) {
  services().get().stop_intro();
  page_events::emit(page_events::Id::summon, true);
}

void handle(desk_event::PromptClosed&& event) {
  page_events::emit(page_events::Id::summon, false);
  // note_code_prompt_closed is called only for a "login-code:" mode, and the notice goes out only
  // if it returns true.
  if (event.mode.size() >= 11 && event.mode.compare(0, 11, "login-code:") == 0 && note_code_prompt_closed())
    page_events::emit(page_events::Id::notice, i18n::pick("Quand tu as le code, reviens ici : " + i18n::shortcut_words("Space") +
                                       " et colle-le.",
                                   "When you have the code, come back here: " + i18n::shortcut_words("Space") +
                                       " and paste it."));
}

// The buttons answer the question waiting in await_choice; when none waits, for instance after its
// time limit, answer_choice changes nothing. The text reaches the pages in every case, including
// words not matched here.
void handle(desk_event::Feedback&& event) {
  const std::string& text = event.text;
  if (text == "close") {
    next_question_generation();
    set_dismissed(true);
  } else if (text == "confirm") {
    answer_choice(Choice::yes);
  } else if (text == "confirm-always") {
    answer_choice(Choice::always);
  } else if (text == "cancel") {
    answer_choice(Choice::no);
  }
  page_events::emit(page_events::Id::feedback, text);
}

void handle(desk_event::Login&& event) { sign_in(event.mode, util::trim_unicode(event.text)); }

// Text typed while code_sign_in_email returns an email is taken as the sign-in code and never
// reaches submit_question.
void handle(desk_event::Submit&& event) {
  if (const auto email = code_sign_in_email(event.text)) {
    sign_in("login-code:" + *email, event.text);
    return;
  }
  submit_question(event.text, false);
}

void handle(desk_event::Voice&&) { voice::toggle_listening(); }

void handle(desk_event::ToggleHide&&) {
  if (overlay_visible()) {
    log::info("le velorin se cache (raccourci)");
    send_away();
  } else {
    next_visibility_generation();
    set_ghost_shown(true);
  }
}

}  // namespace

// A new alternative in DeskEvent needs its own handle overload. The move is required because kind
// is a named variable, which wouldn't bind to the overloads' && parameters.
void handle_desk_event(DeskEvent event) {
  std::visit([](auto&& kind) { handle(std::move(kind)); }, std::move(event));
}

}  // namespace velorin::shell_bridge
