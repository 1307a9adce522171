#pragma once
// How the gate reads the targets of actions: links and their hosts, file and program
// names. Shared by the verdicts, the deny list and the terminal rules.
#include <filesystem>
#include <string>
#include <string_view>

namespace velorin::machine {

// Whether the target is a web or mail link.
bool is_link(std::string_view target);
// The last component of a target as written ('/' or '\').
std::string last_name(std::string_view target);
// Percent escapes decoded (%41 is 'A'); a broken escape stays as written.
std::string percent_decoded(std::string_view text);
// A host name as the browser reads it, in the ASCII form it connects to (shop。com and
// SHOP.COM. are both shop.com).
std::string normal_host(std::string_view raw);
// The host of a link as the browser reads it (see target_names.cpp); a link without
// "://" (mailto:) is shown whole.
std::string link_host(std::string_view target);
// The file name without its last extension (a leading dot is not one).
std::string file_stem(const std::filesystem::path& path);
// Whether a folded name holds the word (3 characters or more), as app names are matched.
bool has_word(const std::string& folded, std::string_view word);

}  // namespace velorin::machine
