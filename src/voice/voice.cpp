#include "voice/voice.h"

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "log.h"

namespace velorin::voice {

std::atomic<std::uint64_t> speech_generation{0};

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{[](const std::string&, const nlohmann::json&) {}});
  return *wired;  // outlives every thread
}

void stop_speaking() { speech_generation.fetch_add(1); }

// The speech programs are not part of this build yet: there is nothing to say
// aloud, and callers fall back to their silent behaviour.
std::optional<std::vector<std::int16_t>> synthesize(const std::string&) { return std::nullopt; }

void play_pcm(std::vector<std::int16_t>) {}

void toggle_listening() {
  log::info("entrée vocale demandée : pas encore disponible");
  services().get().emit("answer", {{"error", i18n::pick("La voix n'est pas encore disponible dans cette version.",
                                                          "Voice input is not available in this version yet.")}});
}

}  // namespace velorin::voice
