#include "platform/text_forms.h"

#include <glib.h>
#include <idn2.h>

#include <cstdlib>

namespace platform::text {

std::string composed(std::string_view text) {
  gchar* normal = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC);
  if (normal == nullptr) return std::string(text);
  std::string out(normal);
  g_free(normal);
  return out;
}

std::optional<std::string> host_to_ascii(std::string_view host) {
  if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(host);
  char* output = nullptr;
  // The mapping of UTS #46 (case, width, the ideographic full stop) as browsers apply it.
  const int flags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;
  int result = idn2_to_ascii_8z(input.c_str(), &output, flags);
  if (result != IDN2_OK) {
    // Names that IDNA 2008 refuses but browsers still reach (symbols, emoji):
    // the transitional mapping of IDNA 2003.
    result = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
  }
  if (result != IDN2_OK || output == nullptr) return std::nullopt;
  std::string out(output);
  idn2_free(output);
  return out;
}

}  // namespace platform::text
