#include "platform/win32/recycle_bin.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "platform/win32/wide.h"
#include "util/fold.h"

namespace platform::win32 {
namespace {

template <typename T>
T read_le(std::string_view bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

constexpr std::size_t kHeader = 24;             // version, size, deletion time
constexpr std::size_t kVersion1PathUnits = 260; // MAX_PATH
constexpr std::uint32_t kLongestPathUnits = 32767;

}  // namespace

std::optional<RecycleRecord> read_recycle_record(std::string_view bytes) {
  if (bytes.size() < kHeader) return std::nullopt;
  const auto version = read_le<std::int64_t>(bytes, 0);
  RecycleRecord record;
  record.size = read_le<std::uint64_t>(bytes, 8);
  record.deleted_at = read_le<std::int64_t>(bytes, 16);
  std::size_t start = kHeader;
  std::size_t units = 0;
  if (version == 1) {
    units = kVersion1PathUnits;
  } else if (version == 2) {
    if (bytes.size() < kHeader + 4) return std::nullopt;
    units = read_le<std::uint32_t>(bytes, kHeader);
    start = kHeader + 4;
    if (units == 0 || units > kLongestPathUnits) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (start + units * 2 > bytes.size()) return std::nullopt;
  for (std::size_t i = 0; i < units; ++i) {
    const auto unit = read_le<char16_t>(bytes, start + 2 * i);
    if (unit == u'\0') break;
    record.original.push_back(static_cast<wchar_t>(unit));
  }
  if (record.original.empty()) return std::nullopt;
  return record;
}

std::vector<TrashItem> list_recycle_folder(const std::filesystem::path& folder) {
  std::vector<TrashItem> items;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::wstring name = it->path().filename().wstring();
    if (name.size() < 3 || name.compare(0, 2, L"$I") != 0) continue;
    name[1] = L'R';
    std::error_code ignored;
    if (!std::filesystem::exists(folder / name, ignored)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto record = read_recycle_record(bytes);
    if (!record) continue;
    const std::filesystem::path original(record->original);
    // Only a full path of a drive or a share can be put back.
    if (!original.is_absolute()) continue;
    TrashItem item;
    item.original = original.lexically_normal();
    item.deleted_at = record->deleted_at;
    item.id = narrow(it->path().wstring());
    items.push_back(std::move(item));
  }
  return items;
}

bool same_recycled_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return util::lower_unicode(narrow(a.lexically_normal().wstring())) ==
         util::lower_unicode(narrow(b.lexically_normal().wstring()));
}

TrashObstacle recycle_obstacle(const RecycleFacts& facts) {
  if (!facts.fixed_drive) return TrashObstacle::no_trash_on_drive;
  if (facts.turned_off_by_policy || facts.delete_at_once) return TrashObstacle::trash_turned_off;
  if (facts.capacity_mib && facts.item_size > *facts.capacity_mib * 1024u * 1024u) return TrashObstacle::too_large;
  return TrashObstacle::none;
}

namespace {

// Runs its function when the scope ends, whichever way it ends.
template <typename F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(std::move(f)) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};

// COM objects are released through Release(), never deleted through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Lets a delete go only when the shell says, in the flags it hands to PreDeleteItem, that
// it will recycle the item; any other delete would destroy it, and an error here stops it
// (and every operation after it) before it starts.
class RecycleOnlySink final : public IFileOperationProgressSink {
 public:
  bool refused() const { return refused_; }
  bool confirmed() const { return confirmed_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
      *object = static_cast<IFileOperationProgressSink*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) == 0) {
      refused_ = true;
      return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    confirmed_ = true;
    return S_OK;
  }
  // Nothing but deletes is asked of the operation: anything else is refused too.
  HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return refuse(); }
  HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return refuse(); }
  HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return refuse(); }
  HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return refuse(); }

  HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }

 private:
  ~RecycleOnlySink() = default;
  HRESULT refuse() {
    refused_ = true;
    return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  }
  std::atomic<ULONG> references_{1};
  std::atomic<bool> refused_{false};
  std::atomic<bool> confirmed_{false};
};
#pragma GCC diagnostic pop

// The system's text of an HRESULT: a Win32 code inside it is told as that code.
std::string hresult_text(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return error_text(HRESULT_CODE(result));
  return error_text(static_cast<unsigned long>(result));
}

bool lacking(HRESULT result) { return result == E_NOTIMPL || result == E_NOINTERFACE; }

// The older shell call, for shells without a working file operation. Where the bin cannot
// take the item it would delete it for good without a word, so it is used only once the
// bin's limit was read and the item fits under it; and should the bin refuse all the same,
// the nuke warning makes the shell ask before destroying anything.
util::Status recycle_by_shell_call(const std::filesystem::path& path) {
  std::wstring from = path.wstring();
  from.push_back(L'\0');  // the list ends with two terminators
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
  const int result = SHFileOperationW(&operation);
  if (result != 0) return util::fail(error_text(static_cast<unsigned long>(result)));
  if (operation.fAnyOperationsAborted) return util::fail(error_text(ERROR_CANCELLED));
  return {};
}

// The shell's own file operation, made and used on a thread of its own in a single-threaded
// apartment, as the shell wants it whatever the caller's thread has set up.
RecycleAnswer recycle_with_shell(const std::filesystem::path& path) {
  RecycleAnswer answer{Recycled::shell_lacks_it, {}};
  std::thread worker([&] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IFileOperation* operation = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&operation)))) {
      answer = recycle_confirmed(*operation, path);
      operation->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
  });
  worker.join();
  return answer;
}

}  // namespace

RecycleAnswer recycle_confirmed(IFileOperation& operation, const std::filesystem::path& path) {
  HRESULT result = operation.SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI);
  if (lacking(result)) return {Recycled::shell_lacks_it, {}};
  if (FAILED(result)) return {Recycled::failed, hresult_text(result)};
  IShellItem* item = nullptr;
  result = SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item));
  if (FAILED(result)) return {Recycled::failed, hresult_text(result)};
  const AtExit release_item([item] { item->Release(); });
  auto* sink = new RecycleOnlySink;
  const AtExit release_sink([sink] { sink->Release(); });
  DWORD cookie = 0;
  result = operation.Advise(sink, &cookie);
  if (lacking(result)) return {Recycled::shell_lacks_it, {}};
  if (FAILED(result)) return {Recycled::failed, hresult_text(result)};
  const AtExit unadvise([&operation, cookie] { operation.Unadvise(cookie); });
  result = operation.DeleteItem(item, nullptr);
  if (lacking(result)) return {Recycled::shell_lacks_it, {}};
  if (FAILED(result)) return {Recycled::failed, hresult_text(result)};
  result = operation.PerformOperations();
  if (sink->refused()) return {Recycled::would_destroy, {}};
  if (lacking(result) && !sink->confirmed()) return {Recycled::shell_lacks_it, {}};
  if (FAILED(result)) return {Recycled::failed, hresult_text(result)};
  BOOL aborted = FALSE;
  if (SUCCEEDED(operation.GetAnyOperationsAborted(&aborted)) && aborted)
    return {Recycled::failed, error_text(ERROR_CANCELLED)};
  // A shell that deleted without asking first confirmed nothing.
  if (!sink->confirmed()) return {Recycled::would_destroy, {}};
  return {Recycled::yes, {}};
}

util::Status recycle(const std::filesystem::path& path, bool size_checked, IFileOperation* operation) {
  const RecycleAnswer answer = operation != nullptr ? recycle_confirmed(*operation, path) : recycle_with_shell(path);
  switch (answer.result) {
    case Recycled::yes:
      return {};
    case Recycled::failed:
      return util::fail(answer.error);
    case Recycled::would_destroy:
      return util::fail(std::string(kTrashUnconfirmed));
    case Recycled::shell_lacks_it:
      break;
  }
  if (!size_checked) return util::fail(std::string(kTrashUnconfirmed));
  return recycle_by_shell_call(path);
}

}  // namespace platform::win32
