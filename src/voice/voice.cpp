#include "voice/voice.h"

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "log.h"

namespace velorin::voice {

util::Wired<Services>& services() {
  static auto* wired = new util::Wired<Services>(Services{[](const std::string&, const nlohmann::json&) {}});
  return *wired;  // outlives every thread
}

// Speech output lives in speech.cpp; the voice question in listening.cpp.

void toggle_listening() {
  log::info("entrée vocale demandée : pas encore disponible");
  services().get().emit("answer", {{"error", i18n::pick("La voix n'est pas encore disponible dans cette version.",
                                                          "Voice input is not available in this version yet.")}});
}

}  // namespace velorin::voice
