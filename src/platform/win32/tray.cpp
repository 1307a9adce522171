// The tray on Windows: Shell_NotifyIconW with a popup menu opened by TrackPopupMenuEx.
//
// Menus are plain USER objects that any thread may change, so the item operations run
// on the calling thread under one lock; only the icon, its hidden window and the popup
// belong to the main thread. A menu item exists only inside a menu, so each item keeps
// a record (kind, text, mark, submenu) from which it is inserted again after a removal.
#include "platform/tray.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <map>
#include <mutex>

#include "platform/app.h"
#include "platform/win32/tray_win32.h"
#include "platform/win32/wide.h"

namespace platform::tray {
namespace {

constexpr UINT kTrayMessage = WM_APP + 20;
constexpr UINT kIconId = 1;
constexpr wchar_t kWindowClass[] = L"Velorin.Tray";
// The executable's main icon (resources/velorin.rc).
constexpr WORD kIconResource = 32512;

struct Record {
  Kind kind = Kind::Plain;
  std::string id;
  std::string text;
  bool checked = false;
  bool enabled = true;
  HMENU own_menu = nullptr;  // Menu: the menu; Submenu: the menu it opens
  HMENU parent = nullptr;    // the menu it is in, or none
};

class WindowsTray;
WindowsTray* g_tray = nullptr;  // the one facility, for the window procedure

util::Error no_such_item() { return util::fail("no such item", util::ErrorKind::not_found); }
// The failed call, its code and the system's text, read at once after the call.
util::Error system_failure(const char* call) {
  const DWORD code = GetLastError();
  return util::fail_call(call, code, std::string(call) + ": " + win32::error_text(code));
}

class WindowsTray final : public Facility {
 public:
  Made create(const NewItem& item) override {
    std::lock_guard guard(lock_);
    Record record{item.kind, item.id, item.text, item.checked, item.enabled, nullptr, nullptr};
    if (item.kind == Kind::Menu || item.kind == Kind::Submenu) {
      record.own_menu = CreatePopupMenu();
      if (record.own_menu == nullptr) return util::fail("CreatePopupMenu: " + win32::error_text(GetLastError()));
    }
    // Command ids are 16 bits wide in the popup's reply; 0 means "nothing chosen".
    if (next_ > 0xFFFF) return util::fail("too many tray items");
    const Handle handle = next_++;
    records_.emplace(handle, std::move(record));
    return handle;
  }

  util::Status append(Handle menu, Handle child) override {
    return insert(menu, child, static_cast<std::size_t>(-1));
  }

  util::Status insert(Handle menu, Handle child, std::size_t position) override {
    std::lock_guard guard(lock_);
    Record* parent = find(menu);
    Record* item = find(child);
    if (parent == nullptr || parent->own_menu == nullptr) return util::fail("not a menu", util::ErrorKind::not_found);
    if (item == nullptr || item->kind == Kind::Menu) return no_such_item();
    take_out(child, *item);
    const int count = GetMenuItemCount(parent->own_menu);
    const UINT at = static_cast<UINT>(std::min<std::size_t>(position, count < 0 ? 0 : static_cast<std::size_t>(count)));
    std::wstring text = win32::widen(item->text);
    MENUITEMINFOW info = describe(child, *item, text);
    if (!InsertMenuItemW(parent->own_menu, at, TRUE, &info)) return system_failure("InsertMenuItem");
    item->parent = parent->own_menu;
    return {};
  }

  util::Status remove(Handle menu, Handle child) override {
    std::lock_guard guard(lock_);
    Record* parent = find(menu);
    Record* item = find(child);
    if (parent == nullptr || parent->own_menu == nullptr || item == nullptr) return no_such_item();
    if (item->parent == parent->own_menu) take_out(child, *item);
    return {};
  }

  std::optional<std::vector<Handle>> children(Handle menu) override {
    std::lock_guard guard(lock_);
    Record* parent = find(menu);
    if (parent == nullptr || parent->own_menu == nullptr) return std::nullopt;
    std::vector<Handle> handles;
    const int count = GetMenuItemCount(parent->own_menu);
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_ID;
      if (GetMenuItemInfoW(parent->own_menu, static_cast<UINT>(i), TRUE, &info)) handles.push_back(info.wID);
    }
    return handles;
  }

  util::Status destroy(Handle handle) override {
    std::lock_guard guard(lock_);
    Record* item = find(handle);
    if (item == nullptr) return no_such_item();
    take_out(handle, *item);
    if (item->own_menu != nullptr) DestroyMenu(item->own_menu);
    records_.erase(handle);
    return {};
  }

  util::Status set_text(Handle handle, const std::string& text) override {
    std::lock_guard guard(lock_);
    Record* item = find(handle);
    if (item == nullptr || item->kind == Kind::Menu || item->kind == Kind::Separator) return no_such_item();
    item->text = text;
    return refresh(handle, *item);
  }

  std::optional<bool> checked(Handle handle) override {
    std::lock_guard guard(lock_);
    Record* item = find(handle);
    if (item == nullptr || item->kind != Kind::Check) return std::nullopt;
    return item->checked;
  }

  util::Status set_checked(Handle handle, bool value) override {
    std::lock_guard guard(lock_);
    Record* item = find(handle);
    if (item == nullptr || item->kind != Kind::Check) return util::fail("not a check item", util::ErrorKind::not_found);
    item->checked = value;
    return refresh(handle, *item);
  }

  util::Result<IconPlace> show_icon(Handle menu, const std::string& tooltip, ClickHandler on_click) override {
    util::Result<IconPlace> shown = IconPlace{};
    bool ran = false;
    const auto work = [&] {
      ran = true;
      shown = show_now(menu, tooltip, std::move(on_click));
    };
    platform::app::run_on_main(work, true);
    if (!ran) work();  // no loop yet (tests): the calling thread owns the icon's window
    return shown;
  }

  util::Status pop_up_menu() override {
    if (window_ == nullptr || menu_ == nullptr) return util::fail("the icon is not shown", util::ErrorKind::not_found);
    platform::app::run_on_main([this] { popup(); });
    return {};
  }

  void remove_icon() override {
    if (window_ == nullptr) return;
    NOTIFYICONDATAW data = icon_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
  }

  // The window procedure's side (main thread).
  LRESULT message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == taskbar_created_ && taskbar_created_ != 0) {
      add_icon();  // Explorer restarted: the notification area is new and empty
      return 0;
    }
    if (msg == kTrayMessage) {
      const UINT event = LOWORD(lparam);
      if (event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT) popup();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

 private:
  Record* find(Handle handle) {
    const auto it = records_.find(handle);
    return it == records_.end() ? nullptr : &it->second;
  }

  static int position_in(HMENU menu, Handle handle) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_ID;
      if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) && info.wID == handle) return i;
    }
    return -1;
  }

  // Takes the item out of its menu without destroying the submenu it opens.
  static void take_out(Handle handle, Record& item) {
    if (item.parent == nullptr) return;
    const int at = position_in(item.parent, handle);
    if (at >= 0) RemoveMenu(item.parent, static_cast<UINT>(at), MF_BYPOSITION);
    item.parent = nullptr;
  }

  static MENUITEMINFOW describe(Handle handle, const Record& item, std::wstring& text) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE;
    info.wID = handle;
    info.fType = item.kind == Kind::Separator ? MFT_SEPARATOR : MFT_STRING;
    info.fState = (item.enabled ? MFS_ENABLED : MFS_DISABLED) | (item.checked ? MFS_CHECKED : MFS_UNCHECKED);
    if (item.kind != Kind::Separator) {
      info.fMask |= MIIM_STRING;
      info.dwTypeData = text.data();
      info.cch = static_cast<UINT>(text.size());
    }
    if (item.kind == Kind::Submenu) {
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = item.own_menu;
    }
    return info;
  }

  static util::Status refresh(Handle handle, const Record& item) {
    if (item.parent == nullptr) return {};  // shows the new state when inserted again
    const int at = position_in(item.parent, handle);
    if (at < 0) return {};
    std::wstring text = win32::widen(item.text);
    MENUITEMINFOW info = describe(handle, item, text);
    info.fMask &= ~static_cast<UINT>(MIIM_SUBMENU | MIIM_ID);
    if (!SetMenuItemInfoW(item.parent, static_cast<UINT>(at), TRUE, &info))
      return system_failure("SetMenuItemInfo");
    return {};
  }

  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    return data;
  }

  bool add_icon() {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon_;
    const std::wstring tip = win32::widen(tooltip_);
    wcsncpy_s(data.szTip, sizeof data.szTip / sizeof data.szTip[0], tip.c_str(), _TRUNCATE);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  util::Result<IconPlace> show_now(Handle menu, const std::string& tooltip, ClickHandler on_click) {
    {
      std::lock_guard guard(lock_);
      Record* root = find(menu);
      if (root == nullptr || root->kind != Kind::Menu) return util::fail("the icon needs a menu", util::ErrorKind::not_found);
      menu_ = root->own_menu;
    }
    on_click_ = std::move(on_click);
    tooltip_ = tooltip;
    icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                          LR_DEFAULTCOLOR));
    if (icon_ == nullptr) return util::fail_call("LoadImage", GetLastError(), "bundle icons are configured", util::ErrorKind::not_found);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
      return g_tray != nullptr ? g_tray->message(hwnd, msg, wparam, lparam) : DefWindowProcW(hwnd, msg, wparam, lparam);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      const DWORD code = GetLastError();
      return util::fail_call("RegisterClassEx", code, "tray window class: " + win32::error_text(code));
    }
    // A hidden top-level window: message-only windows do not hear the TaskbarCreated broadcast.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Velorin", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
      const DWORD code = GetLastError();
      return util::fail_call("CreateWindowEx", code, "tray window: " + win32::error_text(code));
    }
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (!add_icon())
      return IconPlace{.in_tray = false,
                       .why_not = "la zone de notification refuse l'icône (" + win32::error_text(GetLastError()) +
                                  "), nouvel essai quand la barre des tâches revient"};
    return IconPlace{};
  }

  void popup() {
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    const UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY |
                       (GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
    const BOOL chosen = TrackPopupMenuEx(menu_, flags, at.x, at.y, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
    if (chosen != 0) click(static_cast<Handle>(chosen));
  }

 public:
  // A chosen item: a check item's mark flips first, then the handler runs.
  void click(Handle handle) {
    std::string id;
    {
      std::lock_guard guard(lock_);
      Record* item = find(handle);
      if (item == nullptr) return;
      if (item->kind == Kind::Check) {
        item->checked = !item->checked;
        (void)refresh(handle, *item);  // the record holds the mark whatever the menu shows
      }
      id = item->id;
    }
    if (on_click_) on_click_(id);
  }

 private:
  std::recursive_mutex lock_;
  std::map<Handle, Record> records_;
  Handle next_ = 1;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbar_created_ = 0;
  std::string tooltip_;
  ClickHandler on_click_;
};

}  // namespace

std::shared_ptr<Facility> native() {
  static const std::shared_ptr<Facility> facility = [] {
    g_tray = new WindowsTray();  // lives with the process
    return std::shared_ptr<Facility>(g_tray, [](Facility*) {});
  }();
  return facility;
}

namespace win32_tray {
void click_for_tests(Handle handle) {
  native();
  g_tray->click(handle);
}
}  // namespace win32_tray

}  // namespace platform::tray
