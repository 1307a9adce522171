/*
 * Fetches and sets up the files the voice needs, then tells the user how it went. install_thread
 * has install carry out default_plan in the background; install asks can_install first, passes the
 * plan's files through ensure_file, and sends missing programs through ensure_unpacked, which
 * calls ensure_file for the archive. A download or an unpacked folder is prepared under a .part
 * name and takes its final name only once it is complete. Failures travel up as a Status whose
 * text is already worded for the user, and the first one ends the run.
 */
#include "voice/install.h"

#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "log.h"
#include "platform/archive.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http_download.h"
#include "platform/sha256.h"
#include "platform/stream_file.h"
#include "util/threads.h"
#include "util/utf.h"
#include "voice/folders.h"
#include "voice/speech.h"

namespace velorin::voice {

// install clears this on both of its ways out, before it shows the bubble.
std::atomic<bool> downloading{false};

namespace {

using Clock = std::chrono::steady_clock;

// The voices come from a fixed revision of their repository: its files never change,
// so each address keeps matching its digest.
const VoiceFile kRecognitionModel{"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base-q5_1.bin",
                                  "ggml-base-q5_1.bin",
                                  "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898", 59707625};
const VoiceFile kFrenchVoice{
    "https://huggingface.co/rhasspy/piper-voices/resolve/v1.0.0/fr/fr_FR/siwis/medium/fr_FR-siwis-medium.onnx",
    "fr_FR-siwis-medium.onnx", "641d1ab097da2b81128c076810edb052b385decc8be3381814802a64a73baf99", 63201294};
const VoiceFile kFrenchVoiceDescription{
    "https://huggingface.co/rhasspy/piper-voices/resolve/v1.0.0/fr/fr_FR/siwis/medium/fr_FR-siwis-medium.onnx.json",
    "fr_FR-siwis-medium.onnx.json", "39479916c2db192b5ac9764daddd0c744d83e023ad890c6976c0633ae4df8959", 4875};
const VoiceFile kEnglishVoice{
    "https://huggingface.co/rhasspy/piper-voices/resolve/v1.0.0/en/en_US/lessac/medium/en_US-lessac-medium.onnx",
    "en_US-lessac-medium.onnx", "5efe09e69902187827af646e1a6e9d269dee769f9877d17b16b1b46eeaaf019f", 63201294};
const VoiceFile kEnglishVoiceDescription{
    "https://huggingface.co/rhasspy/piper-voices/resolve/v1.0.0/en/en_US/lessac/medium/en_US-lessac-medium.onnx.json",
    "en_US-lessac-medium.onnx.json", "efe19c417bed055f2d69908248c6ba650fa135bc868b0e6abb3da181dab690a0", 4885};
const VoiceFile kWhisperWindows{"https://github.com/ggml-org/whisper.cpp/releases/download/v1.9.2/whisper-bin-x64.zip",
                                "whisper-bin-x64.zip",
                                "49dcc16de826f20bd53d44f947a1ae49dfa81f86cad67a64d80820cb192d674a", 8194445};
const VoiceFile kPiperWindows{"https://github.com/rhasspy/piper/releases/download/2023.11.14-2/piper_windows_amd64.zip",
                              "piper_windows_amd64.zip",
                              "f3c58906402b24f3a96d92145f58acba6d86c9b5db896d207f78dc80811efcea", 22477236};
const VoiceFile kPiperLinux{"https://github.com/rhasspy/piper/releases/download/2023.11.14-2/piper_linux_x86_64.tar.gz",
                            "piper_linux_x86_64.tar.gz",
                            "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992", 26460462};

// The error_code overload does not throw for a path that cannot be examined: it simply counts as
// no file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string data_text() { return util::path_to_utf8(data_folder()); }

// Shared by the cases where the bytes are wrong rather than the disk or the network: a download
// that is too long, a digest that differs, an archive that does not unpack as expected.
std::string damaged_text() {
  const std::string keys = i18n::shortcut_words("V");
  return i18n::pick("Ma voix est arrivée abîmée pendant le téléchargement : réessaie avec " + keys + ".",
                    "My voice got damaged while downloading: try again with " + keys + ".");
}

// Rounded to the nearest second, so 2.6 reads as 3. The steady clock keeps a change of the
// system's time out of the result.
std::string whole_seconds(Clock::time_point since) {
  const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
  return std::to_string(std::llround(seconds));
}

// The digest of a file already there, in 8 KiB reads; nothing when it cannot be read.
std::optional<std::string> file_digest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Sha256 hash;
  std::vector<char> buffer(8192);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes still
    // count: a file of 10000 bytes arrives as 8192, then 1808.
    if (in.gcount() > 0) hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also stops the loop, so only bad() tells a real read error apart. The empty
  // result equals no digest, which makes ensure_file download the file again.
  if (in.bad()) return std::nullopt;
  return sha256_hex(hash.finish());
}

// Takes a file or a whole folder. A missing path is no error, and a failed removal is ignored
// because this only clears leftovers.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Turns a filesystem code into the project's error. The kind matters as much as the text:
// save_error_message looks at disk_full to choose the message about free space.
util::Error fs_error(const std::error_code& ec) {
  bool full = ec == std::errc::no_space_on_device;
#ifdef _WIN32
  // ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL, when the library hands the system's own code.
  full = full || (ec.category() == std::system_category() && (ec.value() == 112 || ec.value() == 39));
#endif
  return util::fail(ec.message(), full ? util::ErrorKind::disk_full : util::ErrorKind::failed);
}

}  // namespace

const VoiceFile& recognition_model() { return kRecognitionModel; }
const VoiceFile& french_voice() { return kFrenchVoice; }
const VoiceFile& french_voice_description() { return kFrenchVoiceDescription; }
const VoiceFile& english_voice() { return kEnglishVoice; }
const VoiceFile& english_voice_description() { return kEnglishVoiceDescription; }
const VoiceFile& whisper_windows_archive() { return kWhisperWindows; }
const VoiceFile& piper_windows_archive() { return kPiperWindows; }
const VoiceFile& piper_linux_archive() { return kPiperLinux; }

// The interface language picks one voice, and its description has to be chosen by the same test.
// Outside Windows whisper_archive stays empty, which makes can_install and install rely on a
// whisper-cli that is already there.
InstallPlan default_plan() {
  InstallPlan plan;
  const bool french = i18n::is_french();
  plan.files = {kRecognitionModel, french ? kFrenchVoice : kEnglishVoice,
                french ? kFrenchVoiceDescription : kEnglishVoiceDescription};
#ifdef _WIN32
  plan.whisper_archive = kWhisperWindows;
  plan.piper_archive = kPiperWindows;
#else
  plan.piper_archive = kPiperLinux;
#endif
  return plan;
}

std::optional<std::filesystem::path> whisper_cli() {
  // The copy in the data folder wins over any on the PATH.
  const auto own = data_folder() / "whisper" / program_file("whisper-cli");
  if (is_file(own)) return own;
#ifndef _WIN32
  // No Linux build is published: a copy installed by the user on the PATH serves.
  if (const auto path = platform::env_var("PATH")) {
    std::size_t start = 0;
    while (start <= path->size()) {
      // A last entry without a colon ends at the text's length. With "/usr/bin:/bin" the entries
      // are cut at 0-8 and 9-13, then start becomes 14 and the loop ends.
      const auto end = std::min(path->find(':', start), path->size());
      const std::string folder = path->substr(start, end - start);
      // Empty and relative entries are skipped, so the answer does not depend on the current
      // folder.
      if (!folder.empty() && folder.front() == '/') {
        const auto candidate = util::path_from_utf8(folder) / "whisper-cli";
        if (is_file(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
#endif
  return std::nullopt;
}

// Looks only at whether the files exist; their digests are checked by ensure_file during an
// install. The voice tested follows the interface language, so changing the language can turn the
// answer to false until the other voice is fetched.
bool voice_installed() {
  const auto data = data_folder();
  const bool french = i18n::is_french();
  return whisper_cli() && is_file(data / kRecognitionModel.name) &&
         is_file(data / (french ? kFrenchVoice.name : kEnglishVoice.name)) &&
         is_file(data / (french ? kFrenchVoiceDescription.name : kEnglishVoiceDescription.name)) && is_file(piper_exe());
}

// Two lowercase digits per byte, high half first, so 10 gives "0a" and a digest gives 64
// characters. The case matters: the result is compared as plain text with the digests above.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const auto byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

// Logs the failure as well as wording it, so it is meant to be called once per failure, where the
// failure is turned into a message.
std::string save_error_message(const util::Error& error) {
  const std::string folder = data_text();
  log::error("voix : écriture dans " + folder + " : " + error.text);
  if (error.kind == util::ErrorKind::disk_full)
    return i18n::pick(
        "Je n'ai pas pu enregistrer ma voix : il n'y a plus assez de place sur le disque (il faut environ 150 Mo).",
        "I couldn't save my voice: there isn't enough room left on the disk (it needs about 150 MB).");
  return i18n::pick("Je n'ai pas pu enregistrer ma voix dans " + folder + " : " + error.text,
                    "I couldn't save my voice in " + folder + ": " + error.text);
}

// The address and the technical description go to the log only; the user gets advice on what to
// try.
std::string download_error_message(const std::string& url, const std::string& description) {
  log::error("voix : téléchargement de " + url + " : " + description);
  const std::string keys = i18n::shortcut_words("V");
  return i18n::pick(
      "Je n'ai pas pu télécharger ma voix : vérifie ta connexion Internet, puis réessaie avec " + keys + ".",
      "I couldn't download my voice: check your Internet connection, then try again with " + keys + ".");
}

// Leaves a file with the expected digest at path, or returns a message for the user. A valid copy
// is kept without any download; otherwise the data goes to a .part file beside it, is hashed as it
// arrives, and replaces path only after the digest matches. The folder must already exist.
util::Status ensure_file(const VoiceFile& file, const std::filesystem::path& path, const DownloadLimits& limits) {
  const std::string name = util::path_to_utf8(path.filename());
  if (file.sha256.empty()) {
    // Without a known digest nothing is fetched: only a copy put there by hand serves.
    if (is_file(path)) {
      log::info("voix : " + name + " déposé à la main, gardé");
      return {};
    }
    log::error("voix : empreinte de " + name + " inconnue, pas de téléchargement");
    return util::fail(i18n::pick("Je ne peux pas installer " + name + " toute seule : télécharge-le depuis " + file.url +
                                     " et dépose-le dans " + data_text() + ".",
                                 "I can't install " + name + " by myself: download it from " + file.url + " and put it in " +
                                     data_text() + "."));
  }
  if (is_file(path)) {
    // A copy that is wrong or unreadable is not deleted here: it stays in place until a verified
    // download replaces it.
    if (file_digest(path) == file.sha256) {
      log::info("voix : " + name + " déjà présent et valide");
      return {};
    }
    log::warn("voix : " + name + " présent mais invalide, retéléchargé");
  }
  log::info("voix : téléchargement de " + name);
  const auto started = Clock::now();
  auto part = path;
  part += ".part";

  platform::Sha256 hash;
  std::unique_ptr<platform::StreamFile> out;
  // The sink can only stop the transfer with a short status, so the real reason is kept in these
  // two variables for the code after the download.
  std::optional<util::Error> write_failure;
  bool too_long = false;
  std::uint64_t received = 0;
  platform::DownloadRequest request;
  request.url = file.url;
  request.connect_timeout = limits.connect;
  request.head_timeout = limits.head;
  request.body_timeout = limits.body;
  const auto sink = [&](const char* data, std::size_t size) -> util::Status {
    // The file is created with the first byte, so a refused request leaves nothing.
    if (!out) {
      auto created = platform::create_stream_file(part);
      if (!created.ok()) {
        write_failure = created.failure();
        return util::fail("write");
      }
      out = std::move(created).value();
    }
    received += size;
    // Checked before writing, so the .part file never grows past the limit. Exactly max_bytes is
    // accepted, one byte more stops the transfer, and 0 means no limit.
    if (file.max_bytes != 0 && received > file.max_bytes) {
      too_long = true;
      return util::fail("too long");
    }
    if (auto written = out->write(data, size); !written.ok()) {
      write_failure = written.failure();
      return util::fail("write");
    }
    // Hashed only once written, so the digest covers the bytes that were handed to the file.
    hash.update(data, size);
    return {};
  };
  const auto fetched = platform::http_download(request, sink);
  // The common way out after a failure. The file is closed before it is removed, since Windows may
  // refuse to delete an open one.
  auto finish = [&](std::string text) {
    out.reset();
    remove_quietly(part);
    return util::Status(util::fail(std::move(text)));
  };
  // The sink's own reasons come before the download's result: a transfer stopped by a full disk
  // would otherwise be blamed on the Internet connection.
  if (write_failure) return finish(save_error_message(*write_failure));
  if (too_long) {
    log::error("voix : " + name + " dépasse " + std::to_string(file.max_bytes) + " octets");
    return finish(damaged_text());
  }
  if (!fetched.ok()) return finish(download_error_message(file.url, fetched.error()));
  // A download that succeeds without delivering a byte never ran the sink's creation step. The
  // file is made here because the sync below needs one, and the digest then decides as usual.
  if (!out) {
    auto created = platform::create_stream_file(part);
    if (!created.ok()) return finish(save_error_message(created.failure()));
    out = std::move(created).value();
  }
  if (auto synced = out->sync(); !synced.ok()) return finish(save_error_message(synced.failure()));
  const std::string digest = sha256_hex(hash.finish());
  // Closed before the digest is judged, so that the file is no longer held open when it is renamed
  // or removed.
  out.reset();
  if (digest != file.sha256) {
    log::error("voix : empreinte SHA-256 de " + name + " incorrecte (" + digest + ")");
    return finish(damaged_text());
  }
  if (auto moved = platform::replace_file(part, path); !moved) return finish(save_error_message(moved.failure()));
  log::info("voix : " + name + " téléchargé en " + whole_seconds(started) + " s");
  return {};
}

// Downloads the archive, unpacks it beside the target and swaps the result in. For the final name
// "piper" the work happens in piper.part, and the folder in use waits as piper.old during the
// swap; inner is the folder within the archive that becomes the target. All of them share one
// parent, so the swap needs renames and no copying.
util::Status ensure_unpacked(const VoiceFile& archive, const std::filesystem::path& folder, const std::string& inner,
                             const std::string& final_name, const DownloadLimits& limits) {
  const auto archive_path = folder / util::path_from_utf8(archive.name);
  if (auto fetched = ensure_file(archive, archive_path, limits); !fetched.ok()) return fetched;
  const auto staging = folder / util::path_from_utf8(final_name + ".part");
  const auto target = folder / util::path_from_utf8(final_name);
  const auto previous = folder / util::path_from_utf8(final_name + ".old");
  // An interrupted run may have left a half-filled staging folder, whose files would mix with the
  // new ones.
  remove_quietly(staging);
  util::Status result;
  if (const auto extracted = platform::unpack_archive(archive_path, staging, archive.max_unpacked_bytes); !extracted.ok()) {
    // An archive that is not what was published reads as damaged; anything else is the disk's.
    if (extracted.failed_with(util::ErrorKind::malformed) || extracted.failed_with(util::ErrorKind::too_large)) {
      log::error("voix : extraction de " + archive.name + " : " + extracted.error());
      result = util::fail(damaged_text());
    } else {
      result = util::fail(save_error_message(extracted.failure()));
    }
  } else {
    const auto unpacked = staging / util::path_from_utf8(inner);
    std::error_code ec;
    // Tested before the folder in use is touched, so an archive with another layout changes
    // nothing.
    if (!std::filesystem::is_directory(unpacked, ec)) {
      result = util::fail(save_error_message(util::fail(i18n::pick("le dossier " + inner + " manque dans " + archive.name,
                                                                     "the folder " + inner + " is missing from " + archive.name),
                                                          util::ErrorKind::not_found)));
    } else {
      // The programs in use stay until their replacement is complete.
      remove_quietly(previous);
      const bool had_previous = std::filesystem::exists(target, ec);
      if (had_previous) std::filesystem::rename(target, previous, ec);
      // Covers both the existence test and the first rename; in either case the target has not
      // moved, so there is nothing to put back.
      if (ec) {
        result = util::fail(save_error_message(fs_error(ec)));
      } else {
        std::filesystem::rename(unpacked, target, ec);
        if (ec) {
          result = util::fail(save_error_message(fs_error(ec)));
          // The way back has its own code and its failure is not reported: the user hears about
          // the rename that failed first.
          std::error_code back;
          if (had_previous) std::filesystem::rename(previous, target, back);
        } else {
          remove_quietly(previous);
        }
      }
    }
  }
  remove_quietly(staging);
  std::error_code ignored;
  // The archive goes whether unpacking worked or not, so a later attempt starts from a fresh
  // download.
  std::filesystem::remove(archive_path, ignored);
  return result;
}

// Answers only whether the recognition program is there or can be fetched; it tests neither the
// disk nor the network. A plan with an archive passes at once, without looking for an installed
// copy.
util::Status can_install(const InstallPlan& plan) {
  if (plan.whisper_archive || whisper_cli()) return {};
  // Nothing published to fetch here: the user installs the recognition program first,
  // before a download they could not use.
  const std::string where = util::path_to_utf8(data_folder() / "whisper");
  log::warn("voix : whisper-cli introuvable (ni dans " + where + " ni dans le PATH), rien n'est téléchargé");
  return util::fail(
      i18n::pick("Il me manque le programme qui t'écoute (whisper-cli) : installe whisper.cpp, puis mets whisper-cli "
                 "dans le PATH ou dans " + where + ", et réessaie.",
                 "I'm missing the program that listens to you (whisper-cli): install whisper.cpp, then put whisper-cli "
                 "on the PATH or in " + where + ", and try again."),
      util::ErrorKind::not_found);
}

// Carries out the plan on the calling thread, for as long as the downloads take, and calls
// show_bubble exactly once with the outcome.
void install(const InstallPlan& plan, const std::function<void(const std::string&)>& show_bubble) {
  const auto started = Clock::now();
  const auto data = data_folder();
  std::string message;
  if (auto possible = can_install(plan); !possible.ok()) {
    // Cleared before the bubble, so that whoever reacts to the message no longer finds a download
    // marked as under way.
    downloading.exchange(false);
    show_bubble(possible.error());
    return;
  }
  // The steps sit in one lambda so that the first failure leaves them all with its message. Files
  // already finished stay on disk and pass the digest check next time, so a retry downloads only
  // what is still missing.
  auto run = [&]() -> util::Status {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return util::fail(save_error_message(fs_error(ec)));
    for (const auto& file : plan.files) {
      if (auto done = ensure_file(file, data / util::path_from_utf8(file.name), plan.limits); !done.ok()) return done;
    }
    // A copy found on the PATH is enough to skip this download, just like one in the data folder.
    if (plan.whisper_archive && !whisper_cli()) {
      if (auto done = ensure_unpacked(*plan.whisper_archive, data, plan.whisper_inner, "whisper", plan.limits); !done.ok())
        return done;
    }
    // Only the program's presence is tested, so an installed copy is kept as it is and its archive
    // is not fetched again.
    if (!is_file(piper_exe())) {
      if (auto done = ensure_unpacked(plan.piper_archive, data, plan.piper_inner, "piper", plan.limits); !done.ok())
        return done;
    }
    return {};
  };
  if (auto done = run(); !done.ok()) {
    // Looked up again after the steps, because success there does not prove that the program now
    // stands where whisper_cli searches.
    message = done.error();
  } else if (!whisper_cli()) {
    // Nothing published to fetch here: the user installs the recognition program.
    const std::string where = util::path_to_utf8(data / "whisper");
    log::warn("voix : whisper-cli introuvable (ni dans " + where + " ni dans le PATH)");
    message = i18n::pick(
        "Ma voix est presque prête, mais il me manque le programme qui t'écoute (whisper-cli) : installe whisper.cpp, "
        "puis mets whisper-cli dans le PATH ou dans " + where + ".",
        "My voice is almost ready, but I'm missing the program that listens to you (whisper-cli): install whisper.cpp, "
        "then put whisper-cli on the PATH or in " + where + ".");
  } else {
    log::info("voix : installée en " + whole_seconds(started) + " s");
    const std::string keys = i18n::shortcut_words("V");
    message = i18n::pick("Ma voix est prête : appuie sur " + keys + " pour me parler.",
                         "My voice is ready: press " + keys + " to talk to me.");
  }
  downloading.exchange(false);
  show_bubble(message);
}

// Returns without waiting for the install. The callback is moved into the task and called from
// there, so it must be fit to run outside the caller's thread, and whatever it refers to must live
// until the install ends.
void install_thread(std::function<void(const std::string&)> show_bubble) {
  util::spawn("voice_install", [show = std::move(show_bubble)] { install(default_plan(), show); });
}

}  // namespace velorin::voice
