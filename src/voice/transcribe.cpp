/*
 * Packs recorded samples into WAV bytes, builds the recogniser's argument list, and turns its exit
 * code and output into text. The functions share no state. whisper_args calls whisper_language and
 * whisper_threads itself, so a caller passes the raw interface language and processor count.
 */
#include "voice/transcribe.h"

#include <algorithm>
#include <cstdio>

#include "util/text.h"
#include "util/utf.h"

namespace velorin::voice {
namespace {

// Low byte first whatever the host's order, as RIFF needs: 16000 (0x3e80) becomes 80 3e. Higher
// bits are dropped.
void put_u16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value & 0xffff);
  put_u16(out, value >> 16);
}

}  // namespace

std::string wav_bytes(const std::vector<std::int16_t>& samples) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);  // kept to 32 bits
  std::string out;
  out.reserve(44 + samples.size() * 2);
  out += "RIFF";
  // Counts what follows this field, so the 44-byte header less 8: one second of sound has 32000
  // data bytes and gives 32036.
  put_u32(out, 36 + data_size);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, 16000);
  // Bytes per second: 16000 samples of 2 bytes each.
  put_u32(out, 32000);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_size);
  for (const auto s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

std::string whisper_language(std::string_view ui_language) {
  if (ui_language == "fr") return "fr";
  if (ui_language == "en") return "en";
  return "auto";
}

int whisper_threads(unsigned processors) {
  if (processors == 0) return 4;
  // The subtraction is signed and comes before the clamp: 1 processor gives 0, raised to 1, and 16
  // give 15, cut to 8.
  return std::clamp(static_cast<int>(processors) - 1, 1, 8);
}

std::vector<std::string> whisper_args(const std::filesystem::path& model, const std::filesystem::path& wav,
                                      std::string_view ui_language, unsigned processors) {
  return {"-m", util::path_to_utf8(model), "-f", util::path_to_utf8(wav), "-l", whisper_language(ui_language),
          "-nt", "-np", "-ac", "768", "-t", std::to_string(whisper_threads(processors))};
}

std::string exit_status_text(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
    return std::string("exit code: 0x") + hex;
  }
  return "exit code: " + std::to_string(code);
}

std::string exit_status_hint(std::uint32_t code) {
  return code == 0xC0000135u ? " (DLL manquante : installer le redistribuable Visual C++ 2015-2022 x64)" : "";
}

std::string transcript_from(std::string_view output) {
  return util::trim_unicode(util::utf16_to_utf8(util::utf8_to_utf16(output)));
}

}  // namespace velorin::voice
