/*
 * Creates a WebView2 environment, gives each attached window a controller and web view on it, and
 * answers the pages' requests from the asset service. start() has to succeed before an instance
 * exists. attach() records a page at once, but its controller arrives in a later callback, so the
 * other methods accept a page whose controller or view is still empty. The controller, resource
 * and message callbacks reach the shared state through weak pointers, and a page's closed flag
 * tells a late one that its window has been given up. Page messages go to the front, and its
 * replies return as posted web messages.
 */
#include "platform/win32/page_host.h"

#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/page_bridge.h"
#include "platform/page_front.h"
#include "platform/win32/webview2.h"
#include "platform/win32/wide.h"

namespace platform::win32 {

namespace wv = webview2;

namespace {

// How long the runtime may take to create its environment before the start is given up.
constexpr auto kEnvironmentWait = std::chrono::seconds(60);

void report(const std::string& line) {
  std::fprintf(stderr, "velorin: %s\n", line.c_str());
  std::fflush(stderr);
}

// E_FAIL, for example, starts as "0x80004005"; those ten characters and the closing zero fit the
// 16-byte buffer.
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(code) + " (" + error_text(static_cast<unsigned long>(hr)) + ")";
}

// A string handed out by the runtime, freed with the COM allocator.
std::string take_string(LPWSTR text) {
  // Null gives an empty string, so a getter that succeeds without a text needs no special case.
  if (text == nullptr) return {};
  std::string utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

// An owned reference to one of the runtime's objects.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // takes over a reference
  // A copy adds a reference of its own, since each Ref releases one when it is destroyed.
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->lpVtbl->AddRef(p_);
  }
  // The parameter is taken by value: after the swap it carries the old pointer, which is released
  // when it goes out of scope. This also makes self-assignment harmless.
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    // The member is emptied before Release runs, so code re-entered from Release finds no pointer
    // here, and a second reset() does nothing.
    if (T* p = std::exchange(p_, nullptr)) p->lpVtbl->Release(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For output parameters: whatever was held is released first, and the reference the callee
  // stores is then owned without another AddRef.
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Queries another interface of a runtime object; empty when it has none.
template <class To, class From>
Ref<To> query(From* object, const GUID& iid) {
  Ref<To> result;
  if (object == nullptr) return result;
  void* raw = nullptr;
  // QueryInterface hands back a pointer that already carries a reference, so it is stored through
  // out() with no AddRef.
  if (SUCCEEDED(object->lpVtbl->QueryInterface(object, iid, &raw)) && raw != nullptr)
    *result.out() = static_cast<To*>(raw);
  return result;
}

// One of the program's own callback objects: a COM object of interface I whose Invoke
// calls a function. The runtime holds it by reference count.
template <class I, class V, const GUID& Iid, class A, class B>
class Callback : public I {
 public:
  // The new object starts with one reference, which belongs to the caller; hand_over() is what
  // drops it.
  static I* make(std::function<HRESULT(A, B)> function) { return new Callback(std::move(function)); }

 private:
  // The interface is in its C form, a struct whose lpVtbl points to a table of functions. The
  // runtime calls through that pointer, so it must be set before the object is handed out.
  explicit Callback(std::function<HRESULT(A, B)> function) : function_(std::move(function)) { this->lpVtbl = &kVtbl; }

  // The downcast holds because the functions using it are reached through this class's own table,
  // which only its constructor installs.
  static Callback* self(I* object) { return static_cast<Callback*>(object); }
  static HRESULT STDMETHODCALLTYPE query_interface(I* object, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, wv::kIID_IUnknown) || IsEqualGUID(iid, Iid)) {
      *out = object;
      // COM requires a pointer returned by QueryInterface to carry its own reference.
      add_ref(object);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(I* object) { return ++self(object)->references_; }
  static ULONG STDMETHODCALLTYPE release(I* object) {
    const ULONG left = --self(object)->references_;
    // The count is kept in a local because the object, and references_ with it, no longer exists
    // after the delete.
    if (left == 0) delete self(object);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(I* object, A a, B b) {
    auto& function = self(object)->function_;
    return function ? function(a, b) : S_OK;
  }

  // The entries are matched by position, so their order must follow the members of V: the three
  // IUnknown functions, then Invoke.
  static constexpr V kVtbl{&query_interface, &add_ref, &release, &invoke};
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(A, B)> function_;
};

using EnvironmentDone = Callback<wv::EnvironmentCompletedHandler, wv::EnvironmentCompletedHandlerVtbl,
                                 wv::kIID_EnvironmentCompletedHandler, HRESULT, wv::Environment*>;
using ControllerDone = Callback<wv::ControllerCompletedHandler, wv::ControllerCompletedHandlerVtbl,
                                wv::kIID_ControllerCompletedHandler, HRESULT, wv::Controller*>;
using ScriptAdded = Callback<wv::AddScriptCompletedHandler, wv::AddScriptCompletedHandlerVtbl,
                             wv::kIID_AddScriptCompletedHandler, HRESULT, LPCWSTR>;
using OnWebMessage = Callback<wv::WebMessageReceivedEventHandler, wv::WebMessageReceivedEventHandlerVtbl,
                              wv::kIID_WebMessageReceivedEventHandler, wv::WebView*, wv::WebMessageReceivedEventArgs*>;
using OnNavigation = Callback<wv::NavigationStartingEventHandler, wv::NavigationStartingEventHandlerVtbl,
                              wv::kIID_NavigationStartingEventHandler, wv::WebView*, wv::NavigationStartingEventArgs*>;
using OnNewWindow = Callback<wv::NewWindowRequestedEventHandler, wv::NewWindowRequestedEventHandlerVtbl,
                             wv::kIID_NewWindowRequestedEventHandler, wv::WebView*, wv::NewWindowRequestedEventArgs*>;
using OnResource =
    Callback<wv::WebResourceRequestedEventHandler, wv::WebResourceRequestedEventHandlerVtbl,
             wv::kIID_WebResourceRequestedEventHandler, wv::WebView*, wv::WebResourceRequestedEventArgs*>;

// Hands a new callback object to a registration call and drops this side's reference.
template <class I, class F>
HRESULT hand_over(I* handler, F&& call) {
  // A successful registration takes its own reference, which keeps the handler alive after the
  // Release below. If the call fails without taking one, the count falls from 1 to 0 and the
  // handler deletes itself, so callers clean up nothing.
  const HRESULT hr = call(handler);
  handler->lpVtbl->Release(handler);
  return hr;
}

// The init script of a window runs in the top frame only, like the bridge.
std::string document_script(const std::string& init_script) {
  std::string script = page_bridge::kScript;
  // The line break before the closing brace matters: an init script ending in a "//" comment would
  // otherwise swallow the brace and break the whole script.
  if (!init_script.empty()) script += "\nif (window.top === window) {\n" + init_script + "\n}\n";
  return script;
}

std::wstring response_headers(const std::string& mime) {
  // No caching: the pages always come from this executable's own table.
  return widen("Content-Type: " + mime + "\r\nCache-Control: no-store");
}

}  // namespace

// Resource answers, incoming messages and navigation all use this one test, so they agree on what
// counts as an own page.
bool is_own_page(std::string_view uri) { return front::own_origin(uri, kPageOrigin); }

// ---------------------------------------------------------------- state shared with callbacks

struct PageView {
  std::string label;
  HWND window = nullptr;
  // The page setting is appended directly to an origin that has no closing slash, so it must begin
  // with one, as in "/index.html".
  app::WindowSettings settings;
  // Controller and view stay empty until set_up() runs, and the view remains empty if the
  // controller cannot supply one.
  Ref<wv::Controller> controller;
  Ref<wv::WebView> view;
  // Set before the controller is closed; callbacks and pending replies check it before they use
  // the page.
  bool closed = false;
};

// Owned by PageHost, with callbacks holding it weakly. Members are destroyed in reverse order, so
// the views and the environment go before the runtime they came from.
struct PageHost::Shared {
  PageHostServices services;
  webview2::Runtime runtime;
  Ref<wv::Environment> environment;
  std::map<HWND, std::shared_ptr<PageView>> views;
};

namespace {

using SharedPtr = std::shared_ptr<PageHost::Shared>;
using WeakShared = std::weak_ptr<PageHost::Shared>;

void serve(PageHost::Shared& shared, wv::WebResourceRequestedEventArgs* args) {
  Ref<wv::WebResourceRequest> request;
  // Returning without a response leaves the request to the runtime's normal handling.
  if (FAILED(args->lpVtbl->get_Request(args, request.out())) || !request) return;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->lpVtbl->get_Uri(request.get(), &raw_uri))) return;
  const std::string uri = take_string(raw_uri);
  if (!is_own_page(uri)) return;  // not ours: the filter should not have let it through; leave it alone
  // A refused or missing asset is answered "not found": never left to the network.
  const auto asset = front::find_asset(uri, kPageOrigin, shared.services.asset);
  // Stands in for the bytes of a missing asset, so both cases share the code below: a missing one
  // becomes an empty text/plain body with status 404.
  const std::vector<std::uint8_t> empty;
  const auto& bytes = asset ? asset->bytes : empty;
  // The stream takes a copy of the bytes, so it does not depend on the asset, which is gone when
  // this function returns.
  IStream* stream = SHCreateMemStream(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  if (stream == nullptr) return;
  Ref<wv::WebResourceResponse> response;
  const HRESULT hr = shared.environment->lpVtbl->CreateWebResourceResponse(
      shared.environment.get(), stream, asset ? 200 : 404, asset ? L"OK" : L"Not Found",
      response_headers(asset ? asset->mime : std::string("text/plain")).c_str(), response.out());
  // Drops the reference from creation whether or not a response was made; a response that needs
  // the stream holds its own.
  stream->Release();
  if (FAILED(hr) || !response) {
    report("page " + uri + " : réponse impossible " + hresult_text(hr));
    return;
  }
  args->lpVtbl->put_Response(args, response.get());
}

// A page's message goes to the front, which checks it and answers it once. The answer can
// only be posted to the page, so what the front would tell the message itself is dropped.
void receive(const std::shared_ptr<PageView>& page, wv::WebMessageReceivedEventArgs* args) {
  LPWSTR raw_source = nullptr;
  if (FAILED(args->lpVtbl->get_Source(args, &raw_source))) return;
  // The origin is judged from the address the runtime reports as the message's source, not from
  // anything in the message itself.
  front::Message message{.window = page->label, .own_page = is_own_page(take_string(raw_source)), .text = std::nullopt};
  LPWSTR raw_text = nullptr;
  // The text is read only for an own page, and the call fails for a message that is not a string.
  // In both cases the text stays absent, yet the front still receives the message.
  if (message.own_page && SUCCEEDED(args->lpVtbl->TryGetWebMessageAsString(args, &raw_text)) && raw_text != nullptr)
    message.text = take_string(raw_text);
  // The reply may come after this function has returned; a weak pointer keeps a pending reply from
  // holding a detached page alive.
  const std::weak_ptr<PageView> weak_page = page;
  front::receive(std::move(message),
                 front::Answer{.reply =
                                   [weak_page](const std::string& reply_message) {
                                     const auto target = weak_page.lock();
                                     // The window may have been detached between the message and
                                     // its reply, which is then dropped.
                                     if (!target || target->closed || !target->view) return;
                                     target->view->lpVtbl->PostWebMessageAsString(target->view.get(),
                                                                                  widen(reply_message).c_str());
                                   },
                               .reject = [](const std::string&) {}});
}

void fit(PageView& page) {
  // A resize before the controller arrives is not lost: set_up() calls this again and reads the
  // size current at that moment.
  if (!page.controller) return;
  RECT bounds{};
  // A client rectangle starts at 0,0, so an 800 by 600 client area gives bounds 0,0,800,600 and
  // the page fills it.
  GetClientRect(page.window, &bounds);
  page.controller->lpVtbl->put_Bounds(page.controller.get(), bounds);
}

// The controller has arrived: set the page up and load it.
void set_up(const SharedPtr& shared, const std::shared_ptr<PageView>& page, wv::Controller* controller) {
  // The callback only lends its argument, while Ref takes over a reference. Without this AddRef
  // the controller would be released once too often.
  controller->lpVtbl->AddRef(controller);
  page->controller = Ref<wv::Controller>(controller);
  const WeakShared weak = shared;
  const std::weak_ptr<PageView> weak_page = page;

  // Transparent: what the page leaves unpainted shows the desktop.
  if (auto second = query<wv::Controller2>(controller, wv::kIID_Controller2))
    second->lpVtbl->put_DefaultBackgroundColor(second.get(), wv::Color{0, 0, 0, 0});
  else
    report("fenêtre " + page->label + " : fond transparent indisponible (moteur trop ancien)");
  // The window may have changed size since attach(), so the bounds are taken now.
  fit(*page);
  controller->lpVtbl->put_IsVisible(controller, TRUE);

  // On failure the controller is kept but the view stays empty, which makes deliver() return false
  // for this window.
  if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, page->view.out())) || !page->view) {
    report("fenêtre " + page->label + " : pas de vue web");
    return;
  }
  // This plain pointer serves only calls made during this function; the lambdas that capture it by
  // reference run at once inside hand_over().
  wv::WebView* view = page->view.get();

  Ref<wv::Settings> settings;
  if (SUCCEEDED(view->lpVtbl->get_Settings(view, settings.out())) && settings) {
    // The bridge depends on this one: page messages reach receive() as web messages.
    settings->lpVtbl->put_IsWebMessageEnabled(settings.get(), TRUE);
    settings->lpVtbl->put_AreDevToolsEnabled(settings.get(), FALSE);
    settings->lpVtbl->put_AreDefaultContextMenusEnabled(settings.get(), FALSE);
    settings->lpVtbl->put_IsZoomControlEnabled(settings.get(), FALSE);
    settings->lpVtbl->put_IsStatusBarEnabled(settings.get(), FALSE);
    settings->lpVtbl->put_AreHostObjectsAllowed(settings.get(), FALSE);
  }

  // Each registration overwrites the token. No handler is removed individually, so the values need
  // not be kept.
  wv::Token token{};
  // Leaving the program's pages is refused, whatever asks for it. A page of its own that
  // loads (again) has none of its listeners until its scripts run anew.
  hand_over(
      OnNavigation::make([label = page->label](wv::WebView*, wv::NavigationStartingEventArgs* args) {
        LPWSTR raw = nullptr;
        // An address that cannot be read counts as foreign, so that navigation is cancelled too.
        const bool own = SUCCEEDED(args->lpVtbl->get_Uri(args, &raw)) && is_own_page(take_string(raw));
        if (!own) args->lpVtbl->put_Cancel(args, TRUE);
        else front::page_loading(label);
        return S_OK;
      }),
      [&](wv::NavigationStartingEventHandler* h) { return view->lpVtbl->add_NavigationStarting(view, h, &token); });
  // So are new windows: handled, with no window given, opens nothing.
  hand_over(
      OnNewWindow::make([](wv::WebView*, wv::NewWindowRequestedEventArgs* args) {
        args->lpVtbl->put_Handled(args, TRUE);
        return S_OK;
      }),
      [&](wv::NewWindowRequestedEventHandler* h) { return view->lpVtbl->add_NewWindowRequested(view, h, &token); });
  // The handler holds the host weakly because a strong pointer would close a ring: the shared
  // state holds the page, the page its view, the view this handler, and the handler the shared
  // state.
  hand_over(
      OnResource::make([weak](wv::WebView*, wv::WebResourceRequestedEventArgs* args) {
        if (const auto host = weak.lock()) serve(*host, args);
        return S_OK;
      }),
      [&](wv::WebResourceRequestedEventHandler* h) { return view->lpVtbl->add_WebResourceRequested(view, h, &token); });
  // The resource event is raised only for addresses that match a registered filter, so without
  // this line serve() would never be called.
  view->lpVtbl->AddWebResourceRequestedFilter(view, widen(std::string(kPageOrigin) + "/*").c_str(),
                                              wv::kWebResourceContextAll);
  hand_over(
      OnWebMessage::make([weak, weak_page](wv::WebView*, wv::WebMessageReceivedEventArgs* args) {
        const auto target = weak_page.lock();
        if (weak.lock() && target && !target->closed) receive(target, args);
        return S_OK;
      }),
      [&](wv::WebMessageReceivedEventHandler* h) { return view->lpVtbl->add_WebMessageReceived(view, h, &token); });

  // The completion callback runs later and takes its own copy of the label, so it does not need
  // the page to exist still.
  const std::string label = page->label;
  hand_over(ScriptAdded::make([label](HRESULT hr, LPCWSTR) {
              if (FAILED(hr)) report("fenêtre " + label + " : script d'initialisation refusé " + hresult_text(hr));
              return S_OK;
            }),
            [&](wv::AddScriptCompletedHandler* h) {
              return view->lpVtbl->AddScriptToExecuteOnDocumentCreated(
                  view, widen(document_script(page->settings.init_script)).c_str(), h);
            });
  // The script is registered before the navigation starts, so it runs in the first document.
  const HRESULT hr = view->lpVtbl->Navigate(view, widen(std::string(kPageOrigin) + page->settings.page).c_str());
  // Navigate only starts the load: this reports a refused start, not a page that fails while
  // loading.
  if (FAILED(hr)) report("fenêtre " + label + " : chargement impossible " + hresult_text(hr));
}

}  // namespace

// ---------------------------------------------------------------- PageHost

PageHost::PageHost(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// Each page is marked closed before its controller is closed, so a callback arriving during Close
// leaves it alone. The environment is released last, after the views created on it.
PageHost::~PageHost() {
  for (auto& [window, page] : shared_->views) {
    page->closed = true;
    if (page->controller) page->controller->lpVtbl->Close(page->controller.get());
    page->view.reset();
    page->controller.reset();
  }
  shared_->views.clear();
  shared_->environment.reset();
}

util::Result<std::unique_ptr<PageHost>> PageHost::start(webview2::Runtime runtime,
                                                        const std::filesystem::path& user_data,
                                                        PageHostServices services) {
  if (!runtime) return util::fail("moteur des pages absent");
  auto shared = std::make_shared<Shared>();
  shared->services = std::move(services);

  struct Outcome {
    bool done = false;
    HRESULT result = E_PENDING;
    Ref<wv::Environment> environment;
  };
  // Shared with the callback because start() can return early, on a timeout or a quit request. An
  // answer arriving after that still writes to a live object rather than to a finished stack
  // frame.
  auto outcome = std::make_shared<Outcome>();
  const HRESULT started =
      hand_over(EnvironmentDone::make([outcome](HRESULT hr, wv::Environment* environment) {
                  outcome->result = hr;
                  // The query adds a reference, which lets the environment outlive the callback
                  // that lent it.
                  if (SUCCEEDED(hr)) outcome->environment = query<wv::Environment>(environment, wv::kIID_Environment);
                  outcome->done = true;
                  return S_OK;
                }),
                [&](wv::EnvironmentCompletedHandler* h) {
                  return runtime.create()(TRUE, wv::kRuntimeInstalled, user_data.c_str(), nullptr, h);
                });
  if (FAILED(started)) return util::fail("création de l'environnement des pages : " + hresult_text(started));

  // The answer comes through this thread's messages.
  const auto deadline = std::chrono::steady_clock::now() + kEnvironmentWait;
  while (!outcome->done) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked before the cast below, where a negative remainder would become a huge unsigned wait.
    if (left.count() <= 0) return util::fail("le moteur des pages ne répond pas");
    // With no handles to wait for, only messages or the timeout end the wait; 12 seconds in, at
    // most 48000 ms remain. MWMO_INPUTAVAILABLE also wakes it for messages already seen but still
    // queued, which it could otherwise sleep on.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    // Stops as soon as the answer is in, leaving later messages to the event loop.
    while (!outcome->done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // PM_REMOVE has taken the quit message off the queue, so without posting it again the
        // event loop would never see it.
        PostQuitMessage(static_cast<int>(msg.wParam));  // keep it for the loop
        return util::fail("fin demandée pendant le démarrage du moteur des pages");
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // A success code is not enough: the environment is also empty when the object lacks the queried
  // interface.
  if (FAILED(outcome->result) || !outcome->environment)
    return util::fail("création de l'environnement des pages : " + hresult_text(outcome->result));
  shared->environment = outcome->environment;
  shared->runtime = std::move(runtime);
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<PageHost>(new PageHost(std::move(shared)));
}

void PageHost::attach(HWND window, const app::WindowSettings& settings) {
  auto page = std::make_shared<PageView>();
  page->label = settings.label;
  page->window = window;
  // Copied because set_up() reads the init script and the page path later, when the caller's
  // settings may be gone.
  page->settings = settings;
  // Stored before the controller is requested, so a detach() in the meantime finds the page and
  // marks it closed.
  shared_->views[window] = page;
  const WeakShared weak = shared_;
  const std::weak_ptr<PageView> weak_page = page;
  const HRESULT hr = hand_over(ControllerDone::make([weak, weak_page](HRESULT result, wv::Controller* controller) {
                                 const auto host = weak.lock();
                                 const auto target = weak_page.lock();
                                 if (!host || !target || target->closed) {
                                   // The window was given up while its controller was being
                                   // created. Nobody else would own this controller, so it is
                                   // closed here.
                                   if (SUCCEEDED(result) && controller != nullptr)
                                     controller->lpVtbl->Close(controller);
                                   return S_OK;
                                 }
                                 if (FAILED(result) || controller == nullptr) {
                                   report("fenêtre " + target->label + " : pas de page " + hresult_text(result));
                                   return S_OK;
                                 }
                                 set_up(host, target, controller);
                                 return S_OK;
                               }),
                               [&](wv::ControllerCompletedHandler* h) {
                                 return shared_->environment->lpVtbl->CreateCoreWebView2Controller(
                                     shared_->environment.get(), window, h);
                               });
  // The page stays in the map without a controller; later calls for this window then do nothing
  // until detach() removes it.
  if (FAILED(hr)) report("fenêtre " + settings.label + " : pas de page " + hresult_text(hr));
}

void PageHost::detach(HWND window) {
  const auto it = shared_->views.find(window);
  if (it == shared_->views.end()) return;
  // This copy keeps the page alive once the map entry is erased.
  const auto page = it->second;
  shared_->views.erase(it);
  // Set before Close, so a callback that runs during it already finds the page closed.
  page->closed = true;
  if (page->controller) page->controller->lpVtbl->Close(page->controller.get());
  page->view.reset();
  page->controller.reset();
}

void PageHost::resize(HWND window) {
  const auto it = shared_->views.find(window);
  if (it != shared_->views.end()) fit(*it->second);
}

void PageHost::moved(HWND window) {
  const auto it = shared_->views.find(window);
  if (it == shared_->views.end() || !it->second->controller) return;
  // The view moves along with its parent window, but the runtime has to be told, so that what it
  // places in screen coordinates can follow.
  it->second->controller->lpVtbl->NotifyParentWindowPositionChanged(it->second->controller.get());
}

void PageHost::focus(HWND window) {
  const auto it = shared_->views.find(window);
  // A focus request made before the controller arrives is dropped, not remembered for later.
  if (it == shared_->views.end() || !it->second->controller) return;
  it->second->controller->lpVtbl->MoveFocus(it->second->controller.get(), wv::kMoveFocusProgrammatic);
}

bool PageHost::deliver(HWND window, const std::string& message) {
  const auto it = shared_->views.find(window);
  // Also false between attach() and the controller's arrival; the message is not queued, so the
  // caller has to send it again if it still matters.
  if (it == shared_->views.end() || !it->second->view) return false;
  const auto& view = it->second->view;
  // True means the runtime accepted the message for posting, not that the page has handled it.
  return SUCCEEDED(view->lpVtbl->PostWebMessageAsString(view.get(), widen(message).c_str()));
}

}  // namespace platform::win32
