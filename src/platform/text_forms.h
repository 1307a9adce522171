#pragma once
// The system's own Unicode forms of a text: the composed form (NFC) and the ASCII form of
// an internationalised host name, so that two spellings a reader takes for the same text
// compare equal.
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The UTF-8 text in Unicode normalization form C (every decomposed accent composed);
// the text unchanged when the system cannot normalise it (not valid UTF-8, for one).
std::string composed(std::string_view text);

// A host name (UTF-8) in the ASCII form a browser connects to: mapped and lower-cased
// by the IDNA rules, each label that is not ASCII in punycode ("bücher.de" gives
// "xn--bcher-kva.de"). Nothing when the name cannot be a host name.
std::optional<std::string> host_to_ascii(std::string_view host);

}  // namespace platform::text
