// A stand-in for the WebView2 runtime's client DLL, for the Windows tests: it exports the
// creation function and implements the program's declared interfaces with no browser
// behind them. It records every call into a journal, answers the web-resource requests
// of each navigation through the program's own handler, and plays the page's part on
// request (a web message, a navigation, a new window, a resource request).
//
// The test drives it through three more exports, from any thread; everything the fake
// does towards the program happens on the thread that created the environment, as with
// the real runtime.
#include <objidl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win32/webview2.h"
#include "platform/win32/wide.h"

using namespace platform::win32::webview2;
using nlohmann::json;

namespace platform::win32 {
// wide.h's one out-of-line helper, which this DLL does not otherwise link.
std::string error_text(unsigned long code) { return "error " + std::to_string(code); }
}  // namespace platform::win32

namespace {

using platform::win32::narrow;
using platform::win32::widen;

// ---------------------------------------------------------------- journal and work queue

std::mutex g_mutex;
// Starts as an empty array rather than null, so a journal read before any call dumps as [].
json g_journal = json::array();            // guarded
// Runs first in, first out, and holds tasks even while there is no pump window. The next kRunWork
// message picks up whatever has gathered here.
std::deque<std::function<void()>> g_work;  // guarded
// Set by make_pump and cleared by the reset, both under g_mutex. Null means there is no
// environment yet, and fake_webview2_act refuses actions on that basis.
HWND g_pump = nullptr;                     // the environment thread's message window
constexpr UINT kRunWork = WM_APP + 7;

// Takes g_mutex itself, and the mutex is not recursive, so no caller may hold it. Entries stand in
// the order in which calls got the lock.
void record(json entry) {
  std::lock_guard lock(g_mutex);
  g_journal.push_back(std::move(entry));
}

// Queues a task for the environment thread and returns without waiting. A completion handler
// passed through here therefore runs from that thread's message loop, after the call that asked
// for it has returned, and nothing runs unless that thread pumps messages.
void later(std::function<void()> task) {
  HWND pump;
  {
    std::lock_guard lock(g_mutex);
    g_work.push_back(std::move(task));
    pump = g_pump;
  }
  // Posted after the lock is released, using the window handle copied under it. One message goes
  // out per task, but the first one handled may drain several tasks, and the later ones then find
  // the queue empty.
  if (pump != nullptr) PostMessageW(pump, kRunWork, 0, 0);
}

LRESULT CALLBACK pump_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunWork) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Drains until empty, so tasks queued by a running task are run in the same pass. Messages and
  // tasks need not match in number.
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the pop. The task runs outside it because tasks call record and
      // later, which lock the same mutex and would deadlock.
      std::lock_guard lock(g_mutex);
      if (g_work.empty()) break;
      task = std::move(g_work.front());
      g_work.pop_front();
    }
    task();
  }
  return 0;
}

// Makes a string the caller owns, in the way COM expects: allocated with CoTaskMemAlloc, to be
// freed with CoTaskMemFree. The extra character is the terminator. Returns null when the
// allocation fails.
LPWSTR give(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return out;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a plain char of 0x80 or above could be negative, and the shift
  // would then index before the table. Byte 0xAF gives a (10) and f (15), and byte 0x0A gives 0a,
  // so each byte always yields two digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---------------------------------------------------------------- COM object scaffolding

HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }

// Every slot the fake does not implement answers E_NOTIMPL (all slots share one calling
// convention on x64, and extra arguments are the caller's to clean up).
template <class V>
void stub_unset(V& vtable) {
  // Views the table as a plain array of pointers, which holds only while V consists of nothing but
  // function pointers. It relies on base_vtable having zeroed the table, since null is what marks
  // a slot as unset.
  auto** slots = reinterpret_cast<void**>(&vtable);
  for (std::size_t i = 0; i < sizeof(V) / sizeof(void*); ++i)
    if (slots[i] == nullptr) slots[i] = reinterpret_cast<void*>(&not_implemented);
}

template <class Self, class I, class V>
struct Com : I {
  // Starts at one: whoever creates the object owns that reference and must release it or hand it
  // on.
  std::atomic<ULONG> refs{1};

  // Valid because a table is installed only by its own class's constructor, so an object reaching
  // one of these slots is a Self.
  static Self* self(I* object) { return static_cast<Self*>(object); }
  static V base_vtable() {
    // Value initialisation makes every slot null, which stub_unset later depends on.
    V v{};
    // The slots are captureless lambdas, which convert to plain function pointers, so state is
    // reached only through the object argument. An accepted interface gets the same pointer back
    // with one more reference; a refused one gets null.
    v.QueryInterface = [](I* object, REFIID iid, void** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      if (IsEqualGUID(iid, kIID_IUnknown) || Self::supports(iid)) {
        *out = object;
        object->lpVtbl->AddRef(object);
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    };
    v.AddRef = [](I* object) -> ULONG { return ++self(object)->refs; };
    v.Release = [](I* object) -> ULONG {
      // Keeps the result of this thread's own decrement. Reading refs again could see another
      // thread's change, and after the delete there is no object left to read.
      const ULONG left = --self(object)->refs;
      // Deletes through Self, so the concrete destructor runs although the interface has no
      // virtual one.
      if (left == 0) delete self(object);
      return left;
    };
    return v;
  }
  I* iface() { return this; }
};

// Accepts null, so destructors can pass members that were never filled in.
template <class T>
void release(T* object) {
  if (object != nullptr) object->lpVtbl->Release(object);
}

// ---------------------------------------------------------------- the runtime's objects

struct FakeSettings : Com<FakeSettings, Settings, SettingsVtbl> {
  // Number of the view these settings came from, copied by get_Settings so that journal entries
  // can be matched to a view.
  int view = 0;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_Settings); }
  static const SettingsVtbl* vtable() {
    // Built once, on first use, and shared by every object of the class. The other fakes build
    // their tables in the same way.
    static const SettingsVtbl v = [] {
      SettingsVtbl t = base_vtable();
// Defines one setter slot. The setter only journals the value and keeps nothing; #name turns the
// slot's name into the journal's text, so put_IsScriptEnabled is recorded as IsScriptEnabled.
#define VELORIN_FAKE_SETTING(name)                                                             \
  t.put_##name = [](Settings* s, BOOL value) -> HRESULT {                                      \
    record({{"call", "setting"}, {"view", self(s)->view}, {"name", #name}, {"value", value}}); \
    return S_OK;                                                                               \
  };
      VELORIN_FAKE_SETTING(IsScriptEnabled)
      VELORIN_FAKE_SETTING(IsWebMessageEnabled)
      VELORIN_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
      VELORIN_FAKE_SETTING(IsStatusBarEnabled)
      VELORIN_FAKE_SETTING(AreDevToolsEnabled)
      VELORIN_FAKE_SETTING(AreDefaultContextMenusEnabled)
      VELORIN_FAKE_SETTING(AreHostObjectsAllowed)
      VELORIN_FAKE_SETTING(IsZoomControlEnabled)
      VELORIN_FAKE_SETTING(IsBuiltInErrorPageEnabled)
#undef VELORIN_FAKE_SETTING
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeSettings() { lpVtbl = vtable(); }
};

// The request shown to the program's resource handler. Its method is always GET, and each read of
// a string allocates a fresh copy for the caller.
struct FakeRequest : Com<FakeRequest, WebResourceRequest, WebResourceRequestVtbl> {
  std::string uri;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_WebResourceRequest); }
  static const WebResourceRequestVtbl* vtable() {
    static const WebResourceRequestVtbl v = [] {
      WebResourceRequestVtbl t = base_vtable();
      t.get_Uri = [](WebResourceRequest* r, LPWSTR* out) -> HRESULT {
        *out = give(self(r)->uri);
        return S_OK;
      };
      t.get_Method = [](WebResourceRequest*, LPWSTR* out) -> HRESULT {
        *out = give("GET");
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeRequest() { lpVtbl = vtable(); }
};

struct FakeResponse : Com<FakeResponse, WebResourceResponse, WebResourceResponseVtbl> {
  // Holds one reference, taken in CreateWebResourceResponse and given back in the destructor. Null
  // stands for a response without a body.
  IStream* content = nullptr;
  int status = 0;
  std::string reason;
  std::string headers;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_WebResourceResponse); }
  static const WebResourceResponseVtbl* vtable() {
    static const WebResourceResponseVtbl v = [] {
      WebResourceResponseVtbl t = base_vtable();
      t.get_StatusCode = [](WebResourceResponse* r, int* out) -> HRESULT {
        *out = self(r)->status;
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeResponse() { lpVtbl = vtable(); }
  ~FakeResponse() {
    if (content != nullptr) content->Release();
  }
  // Reads the whole stream into memory. It rewinds first, because the stream's position is
  // wherever the program left it after writing.
  std::string body() const {
    std::string bytes;
    if (content == nullptr) return bytes;
    LARGE_INTEGER start{};
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    return bytes;
  }
};

// Carries one request to the handlers and their answer back. It owns a reference to both objects,
// and the response stays null until a handler sets one.
struct FakeResourceArgs : Com<FakeResourceArgs, WebResourceRequestedEventArgs, WebResourceRequestedEventArgsVtbl> {
  FakeRequest* request = nullptr;
  WebResourceResponse* response = nullptr;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_WebResourceRequestedEventArgs); }
  static const WebResourceRequestedEventArgsVtbl* vtable() {
    static const WebResourceRequestedEventArgsVtbl v = [] {
      WebResourceRequestedEventArgsVtbl t = base_vtable();
      t.get_Request = [](WebResourceRequestedEventArgs* a, WebResourceRequest** out) -> HRESULT {
        // The caller receives its own reference and must release it; the one held by these
        // arguments stays.
        self(a)->request->lpVtbl->AddRef(self(a)->request);
        *out = self(a)->request;
        return S_OK;
      };
      t.get_Response = [](WebResourceRequestedEventArgs* a, WebResourceResponse** out) -> HRESULT {
        *out = self(a)->response;
        if (*out != nullptr) (*out)->lpVtbl->AddRef(*out);
        return S_OK;
      };
      t.put_Response = [](WebResourceRequestedEventArgs* a, WebResourceResponse* response) -> HRESULT {
        // The new response is referenced before the old one is released. If a handler sets the
        // same object twice, the opposite order could free it in between.
        if (response != nullptr) response->lpVtbl->AddRef(response);
        release(self(a)->response);
        self(a)->response = response;
        return S_OK;
      };
      // Every request is presented as a document, whichever context the program's filter named.
      t.get_ResourceContext = [](WebResourceRequestedEventArgs*, WebResourceContext* out) -> HRESULT {
        *out = kWebResourceContextDocument;
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeResourceArgs() { lpVtbl = vtable(); }
  ~FakeResourceArgs() {
    release(request);
    release(response);
  }
};

struct FakeMessageArgs : Com<FakeMessageArgs, WebMessageReceivedEventArgs, WebMessageReceivedEventArgsVtbl> {
  std::string source;
  std::string text;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_WebMessageReceivedEventArgs); }
  static const WebMessageReceivedEventArgsVtbl* vtable() {
    static const WebMessageReceivedEventArgsVtbl v = [] {
      WebMessageReceivedEventArgsVtbl t = base_vtable();
      t.get_Source = [](WebMessageReceivedEventArgs* a, LPWSTR* out) -> HRESULT {
        *out = give(self(a)->source);
        return S_OK;
      };
      // Wraps the text as a JSON string, never as parsed JSON. A text of {"a":1} therefore comes
      // out as "{\"a\":1}", quotes included.
      t.get_WebMessageAsJson = [](WebMessageReceivedEventArgs* a, LPWSTR* out) -> HRESULT {
        *out = give(json(self(a)->text).dump());
        return S_OK;
      };
      t.TryGetWebMessageAsString = [](WebMessageReceivedEventArgs* a, LPWSTR* out) -> HRESULT {
        *out = give(self(a)->text);
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeMessageArgs() { lpVtbl = vtable(); }
};

struct FakeNavigationArgs : Com<FakeNavigationArgs, NavigationStartingEventArgs, NavigationStartingEventArgsVtbl> {
  std::string uri;
  // Written by the program's handlers and read back by navigate once all of them have run, so the
  // last value set decides.
  BOOL cancel = FALSE;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_NavigationStartingEventArgs); }
  static const NavigationStartingEventArgsVtbl* vtable() {
    static const NavigationStartingEventArgsVtbl v = [] {
      NavigationStartingEventArgsVtbl t = base_vtable();
      t.get_Uri = [](NavigationStartingEventArgs* a, LPWSTR* out) -> HRESULT {
        *out = give(self(a)->uri);
        return S_OK;
      };
      t.get_Cancel = [](NavigationStartingEventArgs* a, BOOL* out) -> HRESULT {
        *out = self(a)->cancel;
        return S_OK;
      };
      t.put_Cancel = [](NavigationStartingEventArgs* a, BOOL value) -> HRESULT {
        self(a)->cancel = value;
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeNavigationArgs() { lpVtbl = vtable(); }
};

struct FakeNewWindowArgs : Com<FakeNewWindowArgs, NewWindowRequestedEventArgs, NewWindowRequestedEventArgsVtbl> {
  std::string uri;
  BOOL handled = FALSE;
  // Stored without taking a reference. It is only compared with null for the journal, so it must
  // not be dereferenced after the handler returns.
  WebView* new_window = nullptr;
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_NewWindowRequestedEventArgs); }
  static const NewWindowRequestedEventArgsVtbl* vtable() {
    static const NewWindowRequestedEventArgsVtbl v = [] {
      NewWindowRequestedEventArgsVtbl t = base_vtable();
      t.get_Uri = [](NewWindowRequestedEventArgs* a, LPWSTR* out) -> HRESULT {
        *out = give(self(a)->uri);
        return S_OK;
      };
      t.put_NewWindow = [](NewWindowRequestedEventArgs* a, WebView* view) -> HRESULT {
        self(a)->new_window = view;
        return S_OK;
      };
      t.put_Handled = [](NewWindowRequestedEventArgs* a, BOOL value) -> HRESULT {
        self(a)->handled = value;
        return S_OK;
      };
      t.get_Handled = [](NewWindowRequestedEventArgs* a, BOOL* out) -> HRESULT {
        *out = self(a)->handled;
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeNewWindowArgs() { lpVtbl = vtable(); }
};

struct FakeEnvironment;

// One page. Program calls arrive through the table, are journaled, and where they start something
// are deferred with later; the plain methods below then play the engine and invoke the registered
// handlers on the environment thread.
struct FakeWebView : Com<FakeWebView, WebView, WebViewVtbl> {
  int view = 0;
  FakeEnvironment* environment = nullptr;  // not owned
  // Each pointer in these four lists carries one reference, taken by keep_handler and given back
  // by drop_handlers.
  std::vector<NavigationStartingEventHandler*> on_navigation;
  std::vector<NewWindowRequestedEventHandler*> on_new_window;
  std::vector<WebResourceRequestedEventHandler*> on_resource;
  std::vector<WebMessageReceivedEventHandler*> on_message;
  std::vector<std::string> filters;
  // Address of the last navigation that was not cancelled; empty before the first.
  std::string source;
  // One counter serves all four events, so a token is unique within its view.
  std::int64_t next_token = 1;

  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_WebView); }
  static const WebViewVtbl* vtable();
  FakeWebView() { lpVtbl = vtable(); }
  ~FakeWebView() { drop_handlers(); }
  // Runs when the controller closes and again from the destructor. Clearing the lists is what
  // keeps the second run from releasing a handler twice.
  void drop_handlers() {
    for (auto* h : on_navigation) release(h);
    for (auto* h : on_new_window) release(h);
    for (auto* h : on_resource) release(h);
    for (auto* h : on_message) release(h);
    on_navigation.clear();
    on_new_window.clear();
    on_resource.clear();
    on_message.clear();
  }

  // What the engine does when the page asks for `uri`: the program's filters decide
  // whether its handler sees the request; what it answers is recorded.
  void request(const std::string& uri) {
    bool filtered = false;
    for (const auto& filter : filters) {
      const auto star = filter.find('*');
      if (uri.compare(0, star, filter, 0, star) == 0) filtered = true;
    }
    if (!filtered) {
      record({{"call", "unfiltered"}, {"view", view}, {"uri", uri}});
      return;
    }
    auto* args = new FakeResourceArgs();
    args->request = new FakeRequest();
    args->request->uri = uri;
    // Handlers run in the order they were added, with this view as the sender, and all see the
    // same arguments, so a later one can replace an earlier answer.
    for (auto* h : on_resource) h->lpVtbl->Invoke(h, this, args);
    json entry{{"call", "response"}, {"view", view}, {"uri", uri}};
    if (args->response != nullptr) {
      // Valid for responses made by the fake's own CreateWebResourceResponse, which builds a
      // FakeResponse. The cast is needed because the interface offers no way here to read the body
      // and headers.
      auto* response = static_cast<FakeResponse*>(args->response);
      entry["status"] = response->status;
      entry["reason"] = response->reason;
      entry["headers"] = response->headers;
      entry["body_hex"] = hex(response->body());
    } else {
      // A null status tells a request that reached the handler but got no answer from one answered
      // with a number.
      entry["status"] = nullptr;
    }
    record(entry);
    // Comes after the entry is built, since dropping the last reference also releases the request
    // and the response.
    args->lpVtbl->Release(args);
  }

  // A navigation, as the engine starts it: the program may cancel it; when it does not,
  // the document is requested.
  void navigate(const std::string& uri) {
    auto* args = new FakeNavigationArgs();
    args->uri = uri;
    for (auto* h : on_navigation) h->lpVtbl->Invoke(h, this, args);
    // Copied out before the release, which may free the arguments.
    const bool cancelled = args->cancel != FALSE;
    args->lpVtbl->Release(args);
    record({{"call", "navigation"}, {"view", view}, {"uri", uri}, {"cancelled", cancelled}});
    if (cancelled) return;
    // Set before the document is requested, so a resource handler that asks for the source already
    // sees the new address. A cancelled navigation leaves the old one in place.
    source = uri;
    request(uri);
  }

  // Hands a page message to the program. The entry is written after the handlers return, so
  // anything they record themselves comes before it, and it is written even when no handler is
  // registered.
  void message(const std::string& from, const std::string& text) {
    auto* args = new FakeMessageArgs();
    args->source = from;
    args->text = text;
    for (auto* h : on_message) h->lpVtbl->Invoke(h, this, args);
    args->lpVtbl->Release(args);
    record({{"call", "message_delivered"}, {"view", view}, {"text", text}});
  }

  void new_window(const std::string& uri) {
    auto* args = new FakeNewWindowArgs();
    args->uri = uri;
    for (auto* h : on_new_window) h->lpVtbl->Invoke(h, this, args);
    // Built while the arguments are still held, as it reads what the handlers left in them. No
    // window is opened; only their decision is recorded.
    record({{"call", "new_window"},
            {"view", view},
            {"uri", uri},
            {"handled", args->handled != FALSE},
            {"window_given", args->new_window != nullptr}});
    args->lpVtbl->Release(args);
  }
};

// Shared by the four add_ slots. Null arguments are refused before anything changes, so a failed
// call leaves no reference, token or journal entry behind.
template <class H>
HRESULT keep_handler(FakeWebView* view, std::vector<H*>& list, H* handler, Token* token, const char* name) {
  if (handler == nullptr || token == nullptr) return E_INVALIDARG;
  handler->lpVtbl->AddRef(handler);
  list.push_back(handler);
  token->value = view->next_token++;
  record({{"call", "add_handler"}, {"view", view->view}, {"event", name}});
  return S_OK;
}

const WebViewVtbl* FakeWebView::vtable() {
  static const WebViewVtbl v = [] {
    WebViewVtbl t = base_vtable();
    t.get_Settings = [](WebView* w, Settings** out) -> HRESULT {
      // A new object on each call, whose first reference goes to the caller. Nothing is lost
      // between calls, because settings are journaled and not stored.
      auto* settings = new FakeSettings();
      settings->view = self(w)->view;
      *out = settings;
      return S_OK;
    };
    t.get_Source = [](WebView* w, LPWSTR* out) -> HRESULT {
      *out = give(self(w)->source);
      return S_OK;
    };
    t.Navigate = [](WebView* w, LPCWSTR uri) -> HRESULT {
      // Copied at once, since the caller's buffer need not outlive this call while the task runs
      // later.
      const std::string target = narrow(uri);
      record({{"call", "navigate"}, {"view", self(w)->view}, {"uri", target}});
      // Keeps the view alive until the queued task has run; the task gives this reference back.
      // The journal shows "navigate" for the call and "navigation" when it actually starts.
      w->lpVtbl->AddRef(w);
      later([w, target] {
        self(w)->navigate(target);
        w->lpVtbl->Release(w);
      });
      return S_OK;
    };
    t.add_NavigationStarting = [](WebView* w, NavigationStartingEventHandler* h, Token* token) -> HRESULT {
      return keep_handler(self(w), self(w)->on_navigation, h, token, "NavigationStarting");
    };
    // The script is journaled and never run. Completion is reported later with the id "1" for each
    // script, so ids do not tell scripts apart.
    t.AddScriptToExecuteOnDocumentCreated = [](WebView* w, LPCWSTR script, AddScriptCompletedHandler* h) -> HRESULT {
      record({{"call", "script"}, {"view", self(w)->view}, {"text", narrow(script)}});
      if (h != nullptr) {
        h->lpVtbl->AddRef(h);
        later([h] {
          h->lpVtbl->Invoke(h, S_OK, L"1");
          h->lpVtbl->Release(h);
        });
      }
      return S_OK;
    };
    // With no page to receive it, a posted message ends in the journal, where the test can look
    // for it.
    t.PostWebMessageAsString = [](WebView* w, LPCWSTR text) -> HRESULT {
      record({{"call", "posted"}, {"view", self(w)->view}, {"text", narrow(text)}});
      return S_OK;
    };
    t.PostWebMessageAsJson = [](WebView* w, LPCWSTR text) -> HRESULT {
      record({{"call", "posted_json"}, {"view", self(w)->view}, {"text", narrow(text)}});
      return S_OK;
    };
    t.add_WebMessageReceived = [](WebView* w, WebMessageReceivedEventHandler* h, Token* token) -> HRESULT {
      return keep_handler(self(w), self(w)->on_message, h, token, "WebMessageReceived");
    };
    t.add_NewWindowRequested = [](WebView* w, NewWindowRequestedEventHandler* h, Token* token) -> HRESULT {
      return keep_handler(self(w), self(w)->on_new_window, h, token, "NewWindowRequested");
    };
    t.add_WebResourceRequested = [](WebView* w, WebResourceRequestedEventHandler* h, Token* token) -> HRESULT {
      return keep_handler(self(w), self(w)->on_resource, h, token, "WebResourceRequested");
    };
    t.AddWebResourceRequestedFilter = [](WebView* w, LPCWSTR uri, WebResourceContext context) -> HRESULT {
      // Only the address takes part in matching; the context is journaled and not consulted again.
      self(w)->filters.push_back(narrow(uri));
      record({{"call", "filter"}, {"view", self(w)->view}, {"uri", narrow(uri)}, {"context", context}});
      return S_OK;
    };
    stub_unset(t);
    return t;
  }();
  return &v;
}

struct FakeController : Com<FakeController, Controller2, Controller2Vtbl> {
  int view = 0;
  HWND parent = nullptr;
  // Owns the view's first reference. The program can hold the view longer through
  // get_CoreWebView2.
  FakeWebView* web = nullptr;
  bool closed = false;
  // Both interfaces are answered with the same pointer, which relies on Controller2's table
  // beginning with Controller's slots.
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_Controller) || IsEqualGUID(iid, kIID_Controller2); }
  static const Controller2Vtbl* vtable() {
    static const Controller2Vtbl v = [] {
      Controller2Vtbl t = base_vtable();
      t.put_IsVisible = [](Controller2* c, BOOL visible) -> HRESULT {
        record({{"call", "visible"}, {"view", self(c)->view}, {"value", visible}});
        return S_OK;
      };
      t.put_Bounds = [](Controller2* c, RECT bounds) -> HRESULT {
        // Records the size and not the position: left 10 and right 810 give a width of 800.
        record({{"call", "bounds"},
                {"view", self(c)->view},
                {"width", bounds.right - bounds.left},
                {"height", bounds.bottom - bounds.top}});
        return S_OK;
      };
      t.MoveFocus = [](Controller2* c, MoveFocusReason reason) -> HRESULT {
        record({{"call", "focus"}, {"view", self(c)->view}, {"reason", reason}});
        return S_OK;
      };
      t.NotifyParentWindowPositionChanged = [](Controller2* c) -> HRESULT {
        record({{"call", "parent_moved"}, {"view", self(c)->view}});
        return S_OK;
      };
      t.Close = [](Controller2* c) -> HRESULT {
        auto* controller = self(c);
        // A second close succeeds without a second journal entry. The controller stays in
        // g_controllers, so actions aimed at it later are recorded as act_on_closed.
        if (controller->closed) return S_OK;
        controller->closed = true;
        // Closing drops the page's handlers, which is what frees the program's callbacks.
        if (controller->web != nullptr) controller->web->drop_handlers();
        record({{"call", "close"}, {"view", controller->view}});
        return S_OK;
      };
      t.get_CoreWebView2 = [](Controller2* c, WebView** out) -> HRESULT {
        auto* web = self(c)->web;
        web->lpVtbl->AddRef(web);
        *out = web;
        return S_OK;
      };
      t.get_DefaultBackgroundColor = [](Controller2*, Color* out) -> HRESULT {
        *out = Color{255, 255, 255, 255};
        return S_OK;
      };
      t.put_DefaultBackgroundColor = [](Controller2* c, Color color) -> HRESULT {
        // Accepts only fully transparent or fully opaque colours. An alpha of 128 is refused and
        // leaves no journal entry.
        if (color.A != 0 && color.A != 255) return E_INVALIDARG;
        record({{"call", "background"},
                {"view", self(c)->view},
                {"a", color.A},
                {"r", color.R},
                {"g", color.G},
                {"b", color.B}});
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeController() { lpVtbl = vtable(); }
  ~FakeController() { release(web); }
};

// The controllers the fake has handed out, for the test's actions (main thread only).
std::vector<FakeController*> g_controllers;

struct FakeEnvironment : Com<FakeEnvironment, Environment, EnvironmentVtbl> {
  static bool supports(REFIID iid) { return IsEqualGUID(iid, kIID_Environment); }
  static const EnvironmentVtbl* vtable() {
    static const EnvironmentVtbl v = [] {
      EnvironmentVtbl t = base_vtable();
      t.CreateCoreWebView2Controller = [](Environment* e, HWND parent, ControllerCompletedHandler* h) -> HRESULT {
        if (h == nullptr) return E_INVALIDARG;
        // Refused on the spot: the handler is not invoked and no view number is used up.
        if (!IsWindow(parent)) return E_ABORT;
        // These two references keep the handler and the environment alive for the queued task,
        // which releases both at its end.
        h->lpVtbl->AddRef(h);
        e->lpVtbl->AddRef(e);
        later([e, parent, h] {
          auto* controller = new FakeController();
          // Taken before the push below, so the first controller is view 0 and the second is view
          // 1.
          controller->view = static_cast<int>(g_controllers.size());
          controller->parent = parent;
          controller->web = new FakeWebView();
          controller->web->view = controller->view;
          controller->web->environment = self(e);
          g_controllers.push_back(controller);  // the fake's own reference
          record({{"call", "controller"},
                  {"view", controller->view},
                  {"parent", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent))}});
          // The handler is lent the pointer; to keep the controller it must add its own reference.
          // The reinterpret_cast relies on the shared start of the two tables, as supports does.
          h->lpVtbl->Invoke(h, S_OK, reinterpret_cast<Controller*>(static_cast<Controller2*>(controller)));
          h->lpVtbl->Release(h);
          e->lpVtbl->Release(e);
        });
        return S_OK;
      };
      t.CreateWebResourceResponse = [](Environment*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                       WebResourceResponse** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto* response = new FakeResponse();
        // The response shares the caller's stream instead of copying it, so the bytes are read
        // only when body runs, after the resource handlers have returned.
        if (content != nullptr) content->AddRef();
        response->content = content;
        response->status = status;
        response->reason = reason != nullptr ? narrow(reason) : "";
        response->headers = headers != nullptr ? narrow(headers) : "";
        *out = response;
        return S_OK;
      };
      t.get_BrowserVersionString = [](Environment*, LPWSTR* out) -> HRESULT {
        *out = give("120.0.2210.91");
        return S_OK;
      };
      stub_unset(t);
      return t;
    }();
    return &v;
  }
  FakeEnvironment() { lpVtbl = vtable(); }
};

// Creates the window that carries work to the environment thread. A window belongs to the thread
// that creates it, so this must run on the thread that is to execute the tasks.
bool make_pump() {
  static const wchar_t kClass[] = L"Velorin.FakeWebView2.Pump";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = pump_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  // The class outlives the window that fake_webview2_reset destroys, so finding it already
  // registered is the normal case for a second environment.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  const HWND pump =
      CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (pump == nullptr) return false;
  std::lock_guard lock(g_mutex);
  g_pump = pump;
  return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL check_running_instance, int runtime_type, LPCWSTR user_data_folder,
                                                IUnknown* options, EnvironmentCompletedHandler* handler) {
  // Journaled before the checks, so refused calls can be seen too. A null folder is recorded as an
  // empty string.
  record({{"call", "create_environment"},
          {"check_running_instance", check_running_instance},
          {"runtime_type", runtime_type},
          {"user_data", user_data_folder != nullptr ? narrow(user_data_folder) : ""},
          {"options", options != nullptr}});
  if (handler == nullptr) return E_INVALIDARG;
  if (!make_pump()) return E_FAIL;
  handler->lpVtbl->AddRef(handler);
  later([handler] {
    auto* environment = new FakeEnvironment();
    handler->lpVtbl->Invoke(handler, S_OK, environment);
    // Gives up the creation reference once the handler has returned. The environment lives on only
    // if the handler, or work it started, took a reference.
    environment->lpVtbl->Release(environment);
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

// Kept loaded: the test reads the journal after the program let go of the runtime.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

// The journal as a JSON array; returns its length, copying at most `capacity` bytes.
__declspec(dllexport) std::size_t fake_webview2_journal(char* out, std::size_t capacity) {
  std::string text;
  {
    std::lock_guard lock(g_mutex);
    // Compact output without indentation. The replace handler substitutes invalid UTF-8 instead of
    // throwing, so odd bytes in a recorded text cannot make the journal unreadable.
    text = g_journal.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // Writes no terminator, so the caller must use the length. With 500 bytes of text and a capacity
  // of 100, it copies 100 and returns 500; calling with null first gives the size to allocate.
  if (out != nullptr && capacity > 0) std::memcpy(out, text.data(), std::min(capacity, text.size()));
  return text.size();
}

// Plays the page's part in view `view`, on the environment's thread:
//   {"view":0,"do":"message","source":"https://…","text":"…"}
//   {"view":0,"do":"navigate","uri":"…"}   {"view":0,"do":"new_window","uri":"…"}
//   {"view":0,"do":"request","uri":"…"}
// Returns 0 when queued, -1 for an action it cannot read or before any environment.
__declspec(dllexport) int fake_webview2_act(const char* action_json) {
  // Parses with exceptions turned off: malformed text yields a discarded value, which is not an
  // object and so ends in -1. Null is treated as empty text and fails in the same way.
  auto action = json::parse(action_json == nullptr ? "" : action_json, nullptr, false);
  if (!action.is_object() || !action.contains("view") || !action.contains("do")) return -1;
  {
    // Held in its own block because later takes the same mutex.
    std::lock_guard lock(g_mutex);
    if (g_pump == nullptr) return -1;
  }
  later([action] {
    const int index = action["view"].get<int>();
    // Checked inside the task, since g_controllers belongs to the environment thread. An unknown
    // view is therefore reported in the journal as act_failed, although the call itself returned
    // 0.
    if (index < 0 || index >= static_cast<int>(g_controllers.size())) {
      record({{"call", "act_failed"}, {"action", action}});
      return;
    }
    FakeController* controller = g_controllers[static_cast<std::size_t>(index)];
    FakeWebView* web = controller->web;
    const std::string what = action["do"].get<std::string>();
    // A closed view has dropped its handlers, so the action is only noted and not played.
    if (controller->closed) {
      record({{"call", "act_on_closed"}, {"action", action}});
    } else if (what == "message") {
      web->message(action.value("source", ""), action.value("text", ""));
    } else if (what == "navigate") {
      // Starts the navigation directly, as a page would, so the journal has a "navigation" entry
      // without the "navigate" entry that a program call leaves. A missing field is read as an
      // empty string.
      web->navigate(action.value("uri", ""));
    } else if (what == "new_window") {
      web->new_window(action.value("uri", ""));
    } else if (what == "request") {
      web->request(action.value("uri", ""));
    } else {
      record({{"call", "act_failed"}, {"action", action}});
    }
  });
  return 0;
}

// Forgets everything: a fresh runtime for the next test.
__declspec(dllexport) void fake_webview2_reset() {
  // Gives back only the fake's own references. A controller the program still holds stays alive
  // until it is released there.
  for (auto* controller : g_controllers) release(static_cast<Controller2*>(controller));
  g_controllers.clear();
  std::lock_guard lock(g_mutex);
  g_journal = json::array();
  g_work.clear();
  // Destroying the window calls pump_proc while the mutex is held. That does not deadlock, because
  // messages other than kRunWork go to DefWindowProcW before any locking.
  if (g_pump != nullptr) DestroyWindow(g_pump);
  // From here fake_webview2_act returns -1 again until another environment has been created.
  g_pump = nullptr;
}

}  // extern "C"
