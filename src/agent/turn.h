#pragma once
// One agent turn: the turn text (question, personality, memories, the pipeline's text)
// put to the brain, the answer's tags read, the exchange recorded, the mood set.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/actions.h"
#include "agent/screen.h"
#include "brain/ask.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::agent {

// The ghost's personality and memory rules, sent with every turn (French, exact).
extern const char* const kPersonality;
// Heads the memories block.
extern const char* const kMemoriesHeading;

// What a turn that reached the brain gives back.
struct TurnResult {
  brain::PointedAnswer answer;  // shown text (tags removed, memory notes added) and point
  std::vector<FormAction> form_actions;
  std::vector<DeskAction> desk_actions;
  bool continue_task = false;  // [SUITE]
};

// What a turn needs from the rest of the program. Every member does something as the
// struct is built: `ask` asks the brain the user chose, the others do nothing.
struct TurnServices {
  using Ask = std::function<brain::Answer(const std::string& text, const std::optional<brain::Screenshot>& shot,
                                          const std::pair<std::uint64_t, std::string>& conversation,
                                          const brain::PartialCallback& partial)>;
  Ask ask = [](const std::string& text, const std::optional<brain::Screenshot>& shot,
               const std::pair<std::uint64_t, std::string>& conversation, const brain::PartialCallback& partial) {
    return brain::ask(text, shot, conversation, partial);
  };
  // The mood of the next bubble, or none to clear it (companion's set_mood).
  std::function<void(const std::optional<std::string>& mood)> set_mood = [](const std::optional<std::string>&) {};
  // Sends the event "partial" with the text so far to the pages.
  std::function<void(const std::string& text)> send_partial = [](const std::string&) {};
};
// Installed by lib::wire; the defaults ask the real brain and change nothing else.
util::Wired<TurnServices>& services();

// The memories block for these memories ("" for none).
std::string memories_block(const std::vector<std::string>& memories);

// The turn text: question, two line feeds, the personality; then the memories block and
// the pipeline text, each after two line feeds when not empty.
std::string turn_text(const std::string& question, const std::vector<std::string>& memories,
                      const std::string& pipeline_text);

// Streams partial text to the pages; a failure to send is ignored.
void emit_partial(const TurnServices& services, const std::string& text);

// How a turn learns that the question it answers was overtaken (a newer question,
// "close", a send-away) while the brain was answering. Without them a turn always counts.
struct TurnWatch {
  // Whether the question is still the one in front: partial text reaches the pages only
  // while it is.
  std::function<bool()> current;
  // Asked once, when the answer is in and before it leaves any trace (the exchange, the
  // memories, the mood): false drops the answer whole.
  std::function<bool()> settle;
};

// Runs one turn. The error is the brain's user message, unchanged; then nothing was
// recorded and neither mood nor memories changed. Nothing at all when the watch's settle
// said no: the answer, whatever it was, left no trace.
std::optional<util::Result<TurnResult>> run_watched_turn(const std::string& question, const std::string& pipeline_text,
                                                         const std::optional<Shot>& shot, const TurnWatch& watch);
// A turn that always counts.
util::Result<TurnResult> run_turn(const std::string& question, const std::string& pipeline_text,
                                  const std::optional<Shot>& shot);

}  // namespace velorin::agent
