// The Recycle Bin on Windows: its $I records of both published versions (written here
// from the documented layout), a folder laid out as the bin lays it out, the bin
// settings under which deleting would destroy an item for good, and the shell's word,
// asked before each delete, that it will recycle the item. Wine's shell has no working
// file operation: a stand-in plays the shell's part, and the real one is asked too.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it builds on.
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "machine/executor.h"
#include "platform/file_moves.h"
#include "platform/win32/recycle_bin.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {
namespace fs = std::filesystem;
using platform::win32::read_recycle_record;

// Writes the value lowest byte first whatever the host's own order, as the records store numbers:
// 1 becomes the byte 01 followed by seven zero bytes.
void put64(std::string& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
// Same byte order as put64, for the four-byte length that version 2 records carry.
void put32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
// Appends UTF-16 text with the low byte of each unit first, so é (U+00E9) becomes E9 00. It adds
// neither a length nor a terminator; the version builders supply those themselves.
void put_units(std::string& bytes, const std::u16string& text) {
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xff));
    bytes.push_back(static_cast<char>(c >> 8));
  }
}

// Its eight bytes all differ, so a reader that swaps bytes or starts at the wrong offset cannot
// return this value by luck. The top bit is clear, so the casts to a signed 64-bit number keep it
// positive.
constexpr std::uint64_t kDeletedAt = 0x01DA2B3C4D5E6F70ull;

// Version 1: header 1, size, FILETIME, the path in a fixed field of 260 units.
std::string version1(const std::u16string& path, std::uint64_t size = 42) {
  std::string bytes;
  put64(bytes, 1);
  put64(bytes, size);
  put64(bytes, kDeletedAt);
  std::u16string field = path;
  // Pads with zero units up to the fixed field, which makes the record 24 + 520 = 544 bytes
  // whatever the path. A path longer than 260 units would be cut here, so long ones belong in
  // version2.
  field.resize(260, u'\0');
  put_units(bytes, field);
  return bytes;
}

// Version 2: header 2, size, FILETIME, the length in units (terminator counted), the path.
std::string version2(const std::u16string& path, std::uint64_t size = 42) {
  std::string bytes;
  put64(bytes, 2);
  put64(bytes, size);
  put64(bytes, kDeletedAt);
  // The count sits at offset 24, after three eight-byte fields, and the text starts at 28. For
  // C:\a.txt, 8 units long, it stores 9. The damaged records below rely on these offsets.
  put32(bytes, static_cast<std::uint32_t>(path.size() + 1));
  put_units(bytes, path + u'\0');
  return bytes;
}

// Turns a real path of the test folder into the UTF-16 text that the record builders take.
std::u16string u16(const fs::path& path) { return util::utf8_to_utf16(util::path_to_utf8(path)); }

// Runs the record reader over well-formed and damaged bytes. Damage must give no record at all,
// rather than a shortened or made-up path.
TEST(RecycleBinWin32, RecordsOfBothVersions) {
  const std::u16string accents = u"C:\\Users\\Zoé\\Documents\\Été 2026\\reçu.pdf";
  // 13 + 300 + 4 = 317 units, more than the fixed field of version 1 can hold, so this path exists
  // only as a version 2 record.
  const std::u16string long_path = u"C:\\Users\\ana\\" + std::u16string(300, u'x') + u".txt";
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string original;  // empty: not a record
  };
  // Built by hand because version2 always adds the terminator. The count of 6 covers exactly the
  // units of C:\a.b, and the reader must return all six without dropping the last as if it were a
  // terminator.
  std::string v2_without_terminator;
  put64(v2_without_terminator, 2);
  put64(v2_without_terminator, 7);
  put64(v2_without_terminator, kDeletedAt);
  put32(v2_without_terminator, 6);
  put_units(v2_without_terminator, u"C:\\a.b");
  std::string v2_length_past_end = version2(u"C:\\a.txt");
  // Changes the low byte of the length from 9 to 64 units, that is 128 bytes, while only 18 bytes
  // of text follow.
  v2_length_past_end[24] = '\x40';
  std::string v2_huge = version2(u"C:\\a.txt");
  // Changes the top byte of the length, giving 0x7F000009 units. Twice that, the size in bytes, no
  // longer fits a signed 32-bit number, so a careless bounds check could wrap and let it through.
  v2_huge[27] = '\x7f';
  std::string v2_zero = version2(u"C:\\a.txt");
  // A count of zero leaves no room even for the terminator, so there is no path to report.
  v2_zero[24] = '\0';
  std::string v3 = version2(u"C:\\a.txt");
  v3[0] = '\x03';
  // The two truncated cases stop at different places: 300 of 544 bytes ends inside the fixed path
  // field of version 1, and 24 bytes ends just before the length of version 2.
  const std::vector<Case> cases = {
      {"version 1", version1(accents), accents},
      {"version 2", version2(accents), accents},
      {"version 2 past 260 units", version2(long_path), long_path},
      {"version 2 without terminator", v2_without_terminator, u"C:\\a.b"},
      {"version 1 cut short", version1(accents).substr(0, 300), u""},
      {"header only", version2(accents).substr(0, 24), u""},
      {"version 2 length past the end", v2_length_past_end, u""},
      {"version 2 absurd length", v2_huge, u""},
      {"version 2 length zero", v2_zero, u""},
      {"version 1 empty path", version1(u""), u""},
      {"unknown version", v3, u""},
      {"nothing", "", u""},
  };
  for (const auto& c : cases) {
    const auto record = read_recycle_record(c.bytes);
    // The expected path doubles as the verdict: when it is empty the reader must refuse, and the
    // loop moves on without touching the absent record.
    if (c.original.empty()) {
      EXPECT_FALSE(record.has_value()) << c.name;
      continue;
    }
    // Has to be an ASSERT, since the lines after it dereference the record.
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(std::u16string(record->original.begin(), record->original.end()), c.original) << c.name;
    // The time comes back as the raw FILETIME number, not converted to another clock or unit.
    EXPECT_EQ(record->deleted_at, static_cast<std::int64_t>(kDeletedAt)) << c.name;
  }
}

TEST(RecycleBinWin32, FormerPathsCompareWithoutLetterCase) {
  using platform::win32::same_recycled_path;
  // The pair differs in É and é as well as in plain letters, so folding ASCII case alone would not
  // be enough.
  EXPECT_TRUE(same_recycled_path(L"C:\\Users\\Ana\\Documents\\Été.txt", L"c:\\users\\ana\\DOCUMENTS\\été.TXT"));
  // Forward slashes and a "." component are spelling only, and must not make two paths different.
  EXPECT_TRUE(same_recycled_path(L"C:\\Users\\ana\\a.txt", L"C:/Users/ana/./a.txt"));
  // One path being the beginning of the other is not a match; the whole path has to agree.
  EXPECT_FALSE(same_recycled_path(L"C:\\Users\\ana\\a.txt", L"C:\\Users\\ana\\a.txt.bak"));
  EXPECT_FALSE(same_recycled_path(L"C:\\Users\\ana\\a.txt", L"D:\\Users\\ana\\a.txt"));
}

// A user's bin folder as Windows lays it out, with its own records.
class LaidOutBin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical form gives the folder one spelling, so that paths written into records and paths
    // checked later agree even if the temporary folder was reached through a link.
    root = fs::canonical(dir.path());
    bin = root / "$Recycle.Bin" / "S-1-5-21-1004336348-1177238915-682003330-1001";
    home = root / "home";
    fs::create_directories(bin);
    fs::create_directories(home / "Documents");
  }
  void record(const std::string& suffix, const std::string& bytes) { test::write_file(bin / ("$I" + suffix), bytes); }

  test::TempDir dir;
  fs::path root, bin, home;
};

// Five records go in and two items come out: a file and a folder, one per record version. The
// other three each break one condition: the $R entry exists, the record can be read, the original
// path is absolute.
TEST_F(LaidOutBin, ListsAndRestoresItsItems) {
  record("AB12CD.txt", version2(u16(home / "Documents" / "rapport.txt")));
  test::write_file(bin / "$RAB12CD.txt", "rapport\n");
  record("XY98ZW", version1(u16(home / "Documents" / "Photos")));
  fs::create_directories(bin / "$RXY98ZW");
  test::write_file(bin / "$RXY98ZW" / "plage.jpg", "jpeg");
  record("ORPHAN.txt", version2(u16(home / "orphelin.txt")));  // its $R entry is gone
  record("BROKEN.txt", "pas un enregistrement");
  test::write_file(bin / "$RBROKEN.txt", "x");
  // This record reads correctly and its $R entry exists, but a relative path does not say where
  // the item should return to, so it must not be listed.
  record("RELATIV.txt", version2(u"Documents\\relatif.txt"));
  test::write_file(bin / "$RRELATIV.txt", "x");

  const auto items = platform::win32::list_recycle_folder(bin);
  // Stops the test on a wrong count, before anything is restored from a wrong list.
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.deleted_at, static_cast<std::int64_t>(kDeletedAt));
    ASSERT_TRUE(platform::restore_from_trash(item).ok()) << util::path_to_utf8(item.original);
  }
  EXPECT_EQ(test::read_file(home / "Documents" / "rapport.txt"), "rapport\n");
  EXPECT_EQ(test::read_file(home / "Documents" / "Photos" / "plage.jpg"), "jpeg");
  EXPECT_FALSE(fs::exists(bin / "$IAB12CD.txt"));
  EXPECT_FALSE(fs::exists(bin / "$RAB12CD.txt"));
  EXPECT_FALSE(fs::exists(bin / "$IXY98ZW"));
  // The three rejected entries were not restored, so an empty list here also shows that they are
  // still passed over.
  EXPECT_TRUE(platform::win32::list_recycle_folder(bin).empty());
}

// The original place is taken by a newer file. The restore has to fail and leave both sides as
// they were: the new text in Documents, and the old text with its record in the bin, so the item
// can still be restored later.
TEST_F(LaidOutBin, RestoreNeverReplacesWhatIsThere) {
  record("AB12CD.txt", version2(u16(home / "Documents" / "rapport.txt")));
  test::write_file(bin / "$RAB12CD.txt", "ancien\n");
  test::write_file(home / "Documents" / "rapport.txt", "nouveau\n");
  const auto items = platform::win32::list_recycle_folder(bin);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(platform::restore_from_trash(items[0]).ok());
  EXPECT_EQ(test::read_file(home / "Documents" / "rapport.txt"), "nouveau\n");
  EXPECT_EQ(test::read_file(bin / "$RAB12CD.txt"), "ancien\n");
  EXPECT_TRUE(fs::exists(bin / "$IAB12CD.txt"));
}

TEST(RecycleBinWin32, WhenTheBinCannotTakeAnItem) {
  using platform::TrashObstacle;
  using platform::win32::RecycleFacts;
  struct Case {
    const char* name;
    RecycleFacts facts;
    TrashObstacle expected;
  };
  // The limit in the facts is in MiB and the item's size in bytes, so the cases near the limit
  // need this factor.
  const std::uint64_t mib = 1024 * 1024;
  // The limit is inclusive: with a limit of 1, an item of 1048576 bytes passes and one of 1048577
  // is too large. An absent limit is not the same as zero: the first raises no obstacle, the
  // second refuses even one byte. The delete-at-once case shows that setting winning although 100
  // MiB would easily hold the item.
  const std::vector<Case> cases = {
      {"plain", {true, false, false, std::nullopt, 10 * mib}, TrashObstacle::none},
      {"removable drive or share", {false, false, false, std::nullopt, 1}, TrashObstacle::no_trash_on_drive},
      {"policy", {true, true, false, std::nullopt, 1}, TrashObstacle::trash_turned_off},
      {"delete at once", {true, false, true, 100, 1}, TrashObstacle::trash_turned_off},
      {"larger than the bin", {true, false, false, 1, mib + 1}, TrashObstacle::too_large},
      {"exactly the bin's size", {true, false, false, 1, mib}, TrashObstacle::none},
      {"bin of size zero", {true, false, false, 0, 1}, TrashObstacle::too_large},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32::recycle_obstacle(c.facts), c.expected) << c.name;
}

// The settings of the bin of drive C:, in this test's own registry; removed afterwards.
class BinSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t root[MAX_PATH + 1] = {};
    wchar_t volume[64] = {};
    home = fs::canonical(dir.path());
    // The calls depend on each other in this order: the first finds the mount point of the
    // temporary folder, the second turns it into the volume's GUID name, and the last accepts
    // fixed drives only.
    if (!GetVolumePathNameW(home.c_str(), root, MAX_PATH) || !GetVolumeNameForVolumeMountPointW(root, volume, 64) ||
        GetDriveTypeW(root) != DRIVE_FIXED) {
      // Skipping here keeps the test body from running, but TearDown still runs, with key left
      // empty.
      GTEST_SKIP() << "the temporary folder's drive has no volume name here";
    }
    const std::wstring name(volume);
    key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\" +
          name.substr(name.find(L'{'), name.find(L'}') - name.find(L'{') + 1);
    // The tests name their files as ~/..., and this makes that prefix lead to the temporary
    // folder.
    env.set("USERPROFILE", util::path_to_utf8(home));
  }
  void TearDown() override {
    // An empty key means SetUp skipped before naming a volume, so there is no subkey to delete.
    // The result is ignored because a test that set nothing may have no key there.
    if (!key.empty()) RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  // RegSetKeyValueW creates the subkey when it is missing, so no separate step opens it. The
  // ASSERT leaves only this helper: the calling test records the failure but carries on.
  void set(const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
  }

  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path home;
  // Registry path of the volume's bin settings, empty until SetUp has found the volume.
  std::wstring key;
};

// Each setting is tried twice, through the full desk action for its exact sentence and through
// move_to_trash directly, and the file must still be there after both.
TEST_F(BinSettings, ATrashThatWouldDestroyTheItemDestroysNothing) {
  test::write_file(home / "petit.txt", "x");
  // 2 MiB against a MaxCapacity of 1 is too large, while the one-byte file fits any limit used
  // here and can only be refused for the delete-at-once setting.
  test::write_file(home / "gros.bin", std::string(2 * 1024 * 1024, 'g'));
  // Builds the expected sentence through i18n::pick, as the other assertions on wording do, so the
  // comparison does not depend on the language in force.
  const auto refusal = [](const char* fr, const char* en) {
    return std::string(i18n::pick("corbeille impossible : ", "couldn't move it to the Recycle Bin: ")) + i18n::pick(fr, en);
  };
  struct Case {
    const char* name;
    DWORD nuke, capacity;
    const char* file;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"set to delete at once", 1, 1000, "petit.txt",
       refusal("elle est réglée pour tout supprimer aussitôt, et je ne supprime jamais rien pour de bon",
               "it's set to delete at once, and I never delete anything for good")},
      {"larger than the bin may hold", 0, 1, "gros.bin",
       refusal("c'est trop gros pour elle, et je ne supprime jamais rien pour de bon",
               "it's too large for it, and I never delete anything for good")},
  };
  // Both values are written on each pass, so a case does not inherit the setting of the one
  // before.
  for (const auto& c : cases) {
    set(L"NukeOnDelete", c.nuke);
    set(L"MaxCapacity", c.capacity);
    const auto done = machine::execute(agent::desk_action::Trash{std::string("~/") + c.file}, machine::idle_callbacks(),
                                       machine::system_rules());
    EXPECT_EQ(done.error(), c.text) << c.name;
    EXPECT_TRUE(fs::exists(home / c.file)) << c.name;
    EXPECT_FALSE(platform::move_to_trash(home / c.file).ok()) << c.name;
    EXPECT_TRUE(fs::exists(home / c.file)) << c.name;
  }
  set(L"NukeOnDelete", 0);
  set(L"MaxCapacity", 1);
  // The counterpart of the refusals: with delete-at-once off, one byte fits in 1 MiB and no
  // obstacle is reported.
  EXPECT_EQ(platform::trash_obstacle(home / "petit.txt"), platform::TrashObstacle::none);
}

// With no limit set for the drive's bin, nothing can tell the size check how much the bin
// takes: only the shell's own word lets the item go. The item is then in the bin, or it
// stays where it was with the sentence that says why; it is never simply gone. (Wine's
// shell cannot give its word: there the item stays.)
TEST_F(BinSettings, WithNoLimitToReadOnlyTheShellsWordLetsTheItemGo) {
  test::write_file(home / "gros.bin", std::string(2 * 1024 * 1024, 'g'));
  const auto done = machine::execute(agent::desk_action::Trash{"~/gros.bin"}, machine::idle_callbacks(),
                                     machine::system_rules());
  // Which branch runs depends on the shell of the machine, so both outcomes are accepted, each
  // with its own proof that the item still exists.
  if (done.ok()) {
    EXPECT_FALSE(fs::exists(home / "gros.bin"));
    const auto bin = platform::list_trash();
    ASSERT_TRUE(bin.ok());
    // Looks for the item by its former path instead of counting entries, since the user's bin may
    // hold other things.
    EXPECT_TRUE(std::any_of(bin->begin(), bin->end(), [&](const platform::TrashItem& item) {
      return platform::is_trashed_from(item, home / "gros.bin");
    }));
    return;
  }
  EXPECT_EQ(done.error(), std::string(i18n::pick("corbeille impossible : ", "couldn't move it to the Recycle Bin: ")) +
                              i18n::pick("Windows n'a pas confirmé que la corbeille le garderait, et je ne supprime "
                                         "jamais rien pour de bon",
                                         "Windows didn't confirm the bin would keep it, and I never delete anything "
                                         "for good"));
  // Checks the full size, not just that the name exists, so a partly destroyed file would be
  // noticed.
  EXPECT_EQ(test::read_file(home / "gros.bin").size(), 2u * 1024 * 1024);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The shell's file operation as the test plays it. PerformOperations asks the sink about
// the one declared delete with the flags the shell would pass, then does what the shell
// does: with TSF_DELETE_RECYCLE_IF_POSSIBLE it moves the item into a bin folder; without
// it, it deletes the item for good. A shell without a working operation answers E_NOTIMPL.
class StandInOperation final : public IFileOperation {
 public:
  // flags is what the sink will be told and also what decides the item's fate; bin receives
  // recycled items; works set to false makes the steps of the delete answer E_NOTIMPL.
  StandInOperation(DWORD flags, fs::path bin, bool works) : flags_(flags), bin_(std::move(bin)), works_(works) {}
  // Gives back the references still held: the item's from DeleteItem, and the sink's if Unadvise
  // was not called.
  ~StandInOperation() {
    if (sink_ != nullptr) sink_->Release();
    if (item_ != nullptr) item_->Release();
  }
  int destroyed = 0;  // items deleted for good
  // Stays false when the operation ends before the sink is consulted, which tells an early failure
  // from a refusal.
  bool asked = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperation)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and Release never reports zero, so callers may balance their references
  // as COM requires without ending the object's life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink* sink, DWORD* cookie) override {
    if (!works_) return E_NOTIMPL;
    sink_ = sink;
    // Advise keeps the pointer beyond the call, so it takes its own reference, given back in
    // Unadvise or the destructor.
    sink_->AddRef();
    *cookie = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    if (!works_) return E_NOTIMPL;
    // Accepts only the cookie handed out by Advise, and only once: after the first success sink_
    // is null and a second call gets E_INVALIDARG.
    if (cookie != 7 || sink_ == nullptr) return E_INVALIDARG;
    sink_->Release();
    sink_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD flags) override {
    if (!works_) return E_NOTIMPL;
    operation_flags = flags;
    return S_OK;
  }
  // The flags the tested code asked for, kept for the test to inspect. They do not steer
  // PerformOperations, which follows flags_.
  DWORD operation_flags = 0;
  HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
  // Only notes the item; nothing on disk changes until PerformOperations. The sink passed here is
  // ignored, so the question reaches only a sink registered through Advise.
  HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* item, IFileOperationProgressSink*) override {
    if (!works_) return E_NOTIMPL;
    item_ = item;
    item_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PerformOperations() override {
    if (!works_) return E_NOTIMPL;
    if (item_ == nullptr) return E_UNEXPECTED;
    if (sink_ != nullptr) {
      asked = true;
      // The sink is asked before the disk is touched. A failing answer ends the operation with
      // that same code and marks it aborted, so the item stays in place.
      if (const HRESULT answer = sink_->PreDeleteItem(flags_, item_); FAILED(answer)) {
        aborted_ = TRUE;
        return answer;
      }
    }
    LPWSTR name = nullptr;
    if (FAILED(item_->GetDisplayName(SIGDN_FILESYSPATH, &name))) return E_FAIL;
    const fs::path path(name);
    // The shell allocated the name, so it is freed with the COM allocator once path holds its own
    // copy.
    CoTaskMemFree(name);
    std::error_code error;
    // Tests the single bit, so recycling counts even when other flags come with it, and other
    // flags without it lead to deletion.
    if ((flags_ & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0) {
      fs::rename(path, bin_ / path.filename(), error);
    } else {
      fs::remove_all(path, error);
      // Counted even when remove_all reports an error, because the test must see that a permanent
      // delete was attempted.
      ++destroyed;
    }
    return error ? HRESULT_FROM_WIN32(static_cast<DWORD>(error.value())) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(BOOL* aborted) override {
    if (!works_) return E_NOTIMPL;
    *aborted = aborted_;
    return S_OK;
  }

 private:
  DWORD flags_;
  fs::path bin_;
  bool works_;
  IFileOperationProgressSink* sink_ = nullptr;
  IShellItem* item_ = nullptr;
  BOOL aborted_ = FALSE;
};
#pragma GCC diagnostic pop

TEST(RecycleBinWin32, OnlyWhatTheShellSaysItWillRecycleIsDeleted) {
  // The cases keep pointers into this string, so it has to outlive the table.
  const auto unconfirmed = std::string(platform::kTrashUnconfirmed);
  struct Case {
    const char* name;
    DWORD flags;          // what the shell hands to PreDeleteItem
    bool works;           // the shell has a working file operation
    bool size_checked;    // the bin's limit was read and the item fits
    bool folder;
    const char* error;    // nullptr: recycled
  };
  // TSF_NORMAL is zero, meaning no recycling bit. The case with size_checked set to true shows
  // that a limit known to fit does not outweigh the shell saying it would delete for good.
  const std::vector<Case> cases = {
      {"the shell will recycle it", TSF_DELETE_RECYCLE_IF_POSSIBLE, true, false, false, nullptr},
      {"a folder the shell will recycle", TSF_DELETE_RECYCLE_IF_POSSIBLE, true, false, true, nullptr},
      {"recycling among other flags", TSF_DELETE_RECYCLE_IF_POSSIBLE | TSF_OVERWRITE_EXIST, true, false, false, nullptr},
      {"the shell would delete it for good", TSF_NORMAL, true, false, false, unconfirmed.c_str()},
      {"for good even with the limit read", TSF_NORMAL, true, true, false, unconfirmed.c_str()},
      {"a folder for good", TSF_NORMAL, true, false, true, unconfirmed.c_str()},
      {"other flags, none of them recycling", TSF_OVERWRITE_EXIST | TSF_RENAME_EXIST, true, false, false,
       unconfirmed.c_str()},
      {"no working operation and no limit read", TSF_DELETE_RECYCLE_IF_POSSIBLE, false, false, false,
       unconfirmed.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    const fs::path item = root / (c.folder ? "dossier" : "note.txt");
    if (c.folder) {
      fs::create_directories(item);
      test::write_file(item / "a.txt", "a");
    } else {
      test::write_file(item, "note");
    }
    StandInOperation shell(c.flags, bin, c.works);
    const auto done = platform::win32::recycle(item, c.size_checked, &shell);
    // Checked ahead of the outcome and in all cases: whatever recycle reports, the permanent
    // branch must not have run.
    EXPECT_EQ(shell.destroyed, 0);
    if (c.error == nullptr) {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_TRUE(shell.asked);
      EXPECT_FALSE(fs::exists(item));
      EXPECT_TRUE(fs::exists(bin / item.filename()));
      // FOF_ALLOWUNDO is what asks the shell for the bin rather than plain deletion, and
      // FOF_NOCONFIRMATION keeps it from stopping to ask the user.
      EXPECT_NE(shell.operation_flags & FOF_ALLOWUNDO, 0u);
      EXPECT_NE(shell.operation_flags & FOF_NOCONFIRMATION, 0u);
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error(), c.error);
      // For a folder it looks at the file inside, since the folder alone could survive with its
      // contents gone.
      EXPECT_TRUE(fs::exists(c.folder ? item / "a.txt" : item));
    }
  }
}

// A path the shell cannot parse (nothing is there) fails with the system's words and
// deletes nothing.
TEST(RecycleBinWin32, AnAbsentItemFailsWithTheSystemsWords) {
  test::TempDir dir;
  StandInOperation shell(TSF_DELETE_RECYCLE_IF_POSSIBLE, dir.path(), true);
  const auto done = platform::win32::recycle(fs::canonical(dir.path()) / "absent.txt", false, &shell);
  ASSERT_FALSE(done.ok());
  // The error must differ from the unconfirmed message: here the shell was not asked at all, as
  // the last check shows, and the reader should learn the actual cause.
  EXPECT_NE(done.error(), std::string(platform::kTrashUnconfirmed));
  EXPECT_FALSE(done.error().empty());
  EXPECT_FALSE(shell.asked);
}

}  // namespace
}  // namespace velorin
