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

// Runs one turn. The error is the brain's user message, unchanged; then nothing was
// recorded and neither mood nor memories changed.
util::Result<TurnResult> run_turn(const std::string& question, const std::string& pipeline_text,
                                  const std::optional<Shot>& shot);

}  // namespace velorin::agent
