/*
 * Lets the host drive the WebView2 runtime through binary interfaces alone, using only types and
 * constants. Control starts with a function of type CreateEnvironmentFunction, whose completion
 * handler receives an Environment. The Environment creates a Controller for a window, again
 * through a completion handler, and the Controller hands out the WebView, which leads to settings,
 * scripts, messages and events. Handler types run the other way: the host supplies object and
 * table, and the runtime calls Invoke. Reference counting follows COM: an interface pointer
 * returned through an out parameter must be released, while a callback's arguments are borrowed
 * for the call.
 */
#pragma once
// The part of the WebView2 COM interface that the page host uses, declared here from
// the published interoperability facts (identifiers, slot order, signatures) so that the
// Windows build needs neither the WebView2 SDK nor its loader DLL.
//
// Each interface is a C-style vtable: one function pointer per slot, in slot order, from
// IUnknown's three up to the interface's last slot, so that the order cannot drift and a
// test can hold every slot index (offsetof / pointer size) against the facts. Slots the
// program never calls keep their place with an opaque IUnknown* for interfaces it never
// touches. Every string that comes out of the runtime is CoTaskMemAlloc'd: the caller
// frees it with CoTaskMemFree.
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace platform::win32::webview2 {

// IUnknown's own identifier, so that no import library of identifiers is needed.
inline constexpr GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Filled by every add_* call; handed back by value to remove_*.
struct Token {
  // Opaque to the host: keep it unchanged, because it is the only key by which a registration can
  // be removed again. It is 64 bits wide on 32-bit builds too, where a narrower field would shift
  // the arguments of a remove_* call.
  std::int64_t value;
};

// The byte order is A, R, G, B; only A = 0 or 255 is accepted.
struct Color {
  // Alpha comes first, so this is not a COLORREF, which keeps red in its lowest byte. Opaque red
  // is {255, 255, 0, 0} here, and {0, 0, 0, 0} is fully transparent. The four bytes travel by
  // value as one 32-bit unit, so the field order is part of the call's binary contract.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// The fixed 32-bit underlying type keeps the argument the width that the runtime expects, whatever
// enum size the compiler would otherwise choose.
enum MoveFocusReason : std::int32_t {
  kMoveFocusProgrammatic = 0,
  // Next and Previous tell the page from which side focus enters, as with Tab and Shift+Tab in the
  // host window, so that it can begin at its first or its last focusable element.
  kMoveFocusNext = 1,
  kMoveFocusPrevious = 2,
};

// The runtime has more contexts than the two named here. Because the underlying type is fixed, any
// other 32-bit value that get_ResourceContext writes can still be held and compared; a switch over
// this type needs a default branch.
enum WebResourceContext : std::int32_t {
  // As a filter this matches whatever kind of resource is requested, so scripts, styles and images
  // are reported as well as pages. With the Document context they would pass the filter by.
  kWebResourceContextAll = 0,
  kWebResourceContextDocument = 1,
};

// The tables refer to one another through pointers: Environment's table names
// ControllerCompletedHandler, whose Invoke names Controller, whose table names WebView. Declaring
// the names first lets each table be written in any order, since a pointer needs no complete type.
struct EnvironmentCompletedHandler;
struct ControllerCompletedHandler;
struct Environment;
struct Controller;
struct Controller2;
struct WebView;
struct Settings;
struct WebMessageReceivedEventArgs;
struct NavigationStartingEventArgs;
struct NewWindowRequestedEventArgs;
struct WebResourceRequestedEventArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebMessageReceivedEventHandler;
struct NavigationStartingEventHandler;
struct NewWindowRequestedEventHandler;
struct WebResourceRequestedEventHandler;
struct AddScriptCompletedHandler;

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler: 4 slots.
inline constexpr GUID kIID_EnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// The host fills in this table and the runtime calls through it. STDMETHODCALLTYPE must stay on
// the functions as well as on the pointers: on 32-bit x86 it selects stdcall, where the callee
// pops the arguments, and a mismatch corrupts the stack.
struct EnvironmentCompletedHandlerVtbl {
  // An implementation must answer for IUnknown and for its own identifier, adding a reference each
  // time. For other identifiers COM requires a null *object and E_NOINTERFACE.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(EnvironmentCompletedHandler* self, REFIID riid, void** object);
  // The runtime keeps a handler until the operation has finished, so the object has to live by its
  // count and not by the scope that started the call.
  ULONG(STDMETHODCALLTYPE* AddRef)(EnvironmentCompletedHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(EnvironmentCompletedHandler* self);
  // Check errorCode before touching result, which has no usable object after a failure. To use the
  // environment after Invoke returns, take a reference with AddRef. No C++ exception may leave
  // this function, since its caller is on the far side of a COM boundary.
  HRESULT(STDMETHODCALLTYPE* Invoke)(EnvironmentCompletedHandler* self, HRESULT errorCode, Environment* result);  // 3
};
// A host's own handler can derive its state from this layout by placing it first in a larger
// struct; self is then the address of that struct and can be cast back to it.
struct EnvironmentCompletedHandler {
  // Must be the first word of the object, because COM callers read the table pointer at offset 0.
  // The table is const, so one static table can serve all instances of a handler.
  const EnvironmentCompletedHandlerVtbl* lpVtbl;
};

// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler: 4 slots.
inline constexpr GUID kIID_ControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
// Same shape as the environment's completion table, but Invoke has a different result type, so the
// two must not be exchanged through a cast.
struct ControllerCompletedHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(ControllerCompletedHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(ControllerCompletedHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(ControllerCompletedHandler* self);
  // The controller is borrowed during the call: without an AddRef here the host has nothing to
  // hold on to afterwards. The call comes later through the creating thread's message loop, so
  // waiting for it without pumping messages would never end.
  HRESULT(STDMETHODCALLTYPE* Invoke)(ControllerCompletedHandler* self, HRESULT errorCode, Controller* result);  // 3
};
struct ControllerCompletedHandler {
  const ControllerCompletedHandlerVtbl* lpVtbl;
};

// ICoreWebView2Environment: 8 slots.
inline constexpr GUID kIID_Environment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// Slot order is the binary contract. A call compiles to a load at slot times pointer size, so slot
// 4 lies at byte 32 in a 64-bit build and at byte 16 in a 32-bit one. Inserting, removing or
// reordering a member sends later calls to the wrong function, with no compiler error.
struct EnvironmentVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Environment* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Environment* self);
  ULONG(STDMETHODCALLTYPE* Release)(Environment* self);
  // A success code means only that creation has started; the controller itself, or the reason for
  // failure, comes through the handler. parentWindow has to exist still when that happens.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (Environment* self, HWND parentWindow, ControllerCompletedHandler* handler);  // 3
  // Builds the object that a WebResourceRequested handler passes to put_Response, which is why the
  // environment must stay reachable from that handler. Headers are one string with a line per
  // header, not a list. The response comes back with a reference that the caller releases after
  // handing it over.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (Environment* self, IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
   WebResourceResponse** response);                                                              // 4
  HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(Environment* self, LPWSTR* versionInfo);  // 5
  // IUnknown* here only gives the argument its pointer size. The runtime would call slot 3 of the
  // object it is given, so a handler with just IUnknown's three slots would be called past the end
  // of its table. The same holds for the other opaque event handlers below.
  HRESULT(STDMETHODCALLTYPE* add_NewBrowserVersionAvailable)
  (Environment* self, IUnknown* eventHandler, Token* token);                                      // 6
  // Takes the token that the matching add_ call wrote. Tokens belong to the event they came from,
  // so one from another event must not be used here.
  HRESULT(STDMETHODCALLTYPE* remove_NewBrowserVersionAvailable)(Environment* self, Token token);  // 7
};
// Calls go through the table and name the object twice, as in
// environment->lpVtbl->AddRef(environment), because a C-style table has no implicit this.
struct Environment {
  const EnvironmentVtbl* lpVtbl;
};

// ICoreWebView2Controller: 26 slots.
inline constexpr GUID kIID_Controller = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
// Governs the view as a child of a window: size, visibility, focus and lifetime. What happens
// inside the page belongs to WebView, reached through the last slot.
struct ControllerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Controller* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Controller* self);
  ULONG(STDMETHODCALLTYPE* Release)(Controller* self);
  HRESULT(STDMETHODCALLTYPE* get_IsVisible)(Controller* self, BOOL* isVisible);                                   // 3
  // BOOL is a 32-bit int, not C++ bool. The getter therefore needs the address of a BOOL; a bool's
  // address would let it write four bytes over one.
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller* self, BOOL isVisible);                                    // 4
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(Controller* self, RECT* bounds);                                         // 5
  // A RECT holds edges, not a width and a height: a view at (10, 20) that is 300 wide and 200 high
  // is {10, 20, 310, 220}, in the parent's client coordinates. The view does not follow its
  // parent's size, so the host sets this again when the window is resized.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller* self, RECT bounds);                                          // 6
  HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(Controller* self, double* zoomFactor);                               // 7
  HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(Controller* self, double zoomFactor);                                // 8
  HRESULT(STDMETHODCALLTYPE* add_ZoomFactorChanged)(Controller* self, IUnknown* eventHandler, Token* token);      // 9
  HRESULT(STDMETHODCALLTYPE* remove_ZoomFactorChanged)(Controller* self, Token token);                            // 10
  // Changes both values in one step, which avoids the intermediate layout that put_Bounds followed
  // by put_ZoomFactor would show.
  HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(Controller* self, RECT bounds, double zoomFactor);           // 11
  // Needed when the host window itself receives focus, since keyboard input does not pass on to
  // the page by itself.
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller* self, MoveFocusReason reason);                                // 12
  HRESULT(STDMETHODCALLTYPE* add_MoveFocusRequested)(Controller* self, IUnknown* eventHandler, Token* token);     // 13
  HRESULT(STDMETHODCALLTYPE* remove_MoveFocusRequested)(Controller* self, Token token);                           // 14
  HRESULT(STDMETHODCALLTYPE* add_GotFocus)(Controller* self, IUnknown* eventHandler, Token* token);               // 15
  HRESULT(STDMETHODCALLTYPE* remove_GotFocus)(Controller* self, Token token);                                     // 16
  HRESULT(STDMETHODCALLTYPE* add_LostFocus)(Controller* self, IUnknown* eventHandler, Token* token);              // 17
  HRESULT(STDMETHODCALLTYPE* remove_LostFocus)(Controller* self, Token token);                                    // 18
  HRESULT(STDMETHODCALLTYPE* add_AcceleratorKeyPressed)(Controller* self, IUnknown* eventHandler, Token* token);  // 19
  HRESULT(STDMETHODCALLTYPE* remove_AcceleratorKeyPressed)(Controller* self, Token token);                        // 20
  HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(Controller* self, HWND* parentWindow);                             // 21
  HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(Controller* self, HWND parentWindow);                              // 22
  // To be called when the parent moves, even if the bounds stay the same, so that popups and
  // dialogs the view has placed on the screen can follow.
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller* self);                                // 23
  // Shuts the view down but gives up no references: the controller, and the WebView taken from it,
  // must still be released. Close first, while the pointer is still valid.
  HRESULT(STDMETHODCALLTYPE* Close)(Controller* self);                                                            // 24
  // The WebView arrives with its own reference, separate from the controller's. Holding it does
  // not keep the view working once the controller has been closed.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller* self, WebView** coreWebView2);                         // 25
};
struct Controller {
  const ControllerVtbl* lpVtbl;
};

// ICoreWebView2Controller2: 28 slots.
inline constexpr GUID kIID_Controller2 = {0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
// Repeats slots 0 to 25 of Controller, with only the type of self changed, and adds two at the
// end. COM interfaces grow this way, so a correction to a shared slot belongs in both tables.
struct Controller2Vtbl {
  // A Controller2 is reached by calling Controller's QueryInterface with kIID_Controller2. An
  // older runtime may refuse, so the result must be checked, and a success adds a reference that
  // needs its own Release. Casting the pointer instead would skip that check.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Controller2* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Controller2* self);
  ULONG(STDMETHODCALLTYPE* Release)(Controller2* self);
  HRESULT(STDMETHODCALLTYPE* get_IsVisible)(Controller2* self, BOOL* isVisible);                                   // 3
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller2* self, BOOL isVisible);                                    // 4
  HRESULT(STDMETHODCALLTYPE* get_Bounds)(Controller2* self, RECT* bounds);                                         // 5
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller2* self, RECT bounds);                                          // 6
  HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(Controller2* self, double* zoomFactor);                               // 7
  HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(Controller2* self, double zoomFactor);                                // 8
  HRESULT(STDMETHODCALLTYPE* add_ZoomFactorChanged)(Controller2* self, IUnknown* eventHandler, Token* token);      // 9
  HRESULT(STDMETHODCALLTYPE* remove_ZoomFactorChanged)(Controller2* self, Token token);                            // 10
  HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(Controller2* self, RECT bounds, double zoomFactor);           // 11
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller2* self, MoveFocusReason reason);                                // 12
  HRESULT(STDMETHODCALLTYPE* add_MoveFocusRequested)(Controller2* self, IUnknown* eventHandler, Token* token);     // 13
  HRESULT(STDMETHODCALLTYPE* remove_MoveFocusRequested)(Controller2* self, Token token);                           // 14
  HRESULT(STDMETHODCALLTYPE* add_GotFocus)(Controller2* self, IUnknown* eventHandler, Token* token);               // 15
  HRESULT(STDMETHODCALLTYPE* remove_GotFocus)(Controller2* self, Token token);                                     // 16
  HRESULT(STDMETHODCALLTYPE* add_LostFocus)(Controller2* self, IUnknown* eventHandler, Token* token);              // 17
  HRESULT(STDMETHODCALLTYPE* remove_LostFocus)(Controller2* self, Token token);                                    // 18
  HRESULT(STDMETHODCALLTYPE* add_AcceleratorKeyPressed)(Controller2* self, IUnknown* eventHandler, Token* token);  // 19
  HRESULT(STDMETHODCALLTYPE* remove_AcceleratorKeyPressed)(Controller2* self, Token token);                        // 20
  HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(Controller2* self, HWND* parentWindow);                             // 21
  HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(Controller2* self, HWND parentWindow);                              // 22
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller2* self);                                // 23
  HRESULT(STDMETHODCALLTYPE* Close)(Controller2* self);                                                            // 24
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller2* self, WebView** coreWebView2);                         // 25
  HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(Controller2* self, Color* value);                         // 26
  // The colour shown where the page paints nothing, including before its first content arrives.
  // Setting it before the first navigation prevents a flash of the default colour.
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(Controller2* self, Color value);                          // 27
};
struct Controller2 {
  const Controller2Vtbl* lpVtbl;
};

// ICoreWebView2: 61 slots.
inline constexpr GUID kIID_WebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
// The longest table here. Its later entries depend on every earlier one being present: slot 60 is
// reached at byte 480 in a 64-bit build, so the entries that the program does not call are as
// necessary as those it does.
struct WebViewVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebView* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebView* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebView* self);
  // Returns the live settings object with a reference, not a snapshot; changes made through it
  // apply to this view.
  HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView* self, Settings** settings);      // 3
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebView* self, LPWSTR* uri);                // 4
  // Returns before the page has loaded. Settings, startup scripts, filters and event handlers
  // meant for the first page must be in place before this call, or that page may start without
  // them.
  HRESULT(STDMETHODCALLTYPE* Navigate)(WebView* self, LPCWSTR uri);                  // 5
  // Takes the markup itself rather than an address, so the resulting document does not have the
  // origin of any site or virtual host.
  HRESULT(STDMETHODCALLTYPE* NavigateToString)(WebView* self, LPCWSTR htmlContent);  // 6
  // Covers navigations of the top-level document. Those in child frames are reported by
  // add_FrameNavigationStarting, so a rule about addresses that is to hold for frames needs both
  // registrations.
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (WebView* self, NavigationStartingEventHandler* eventHandler, Token* token);                               // 7
  HRESULT(STDMETHODCALLTYPE* remove_NavigationStarting)(WebView* self, Token token);                         // 8
  HRESULT(STDMETHODCALLTYPE* add_ContentLoading)(WebView* self, IUnknown* eventHandler, Token* token);       // 9
  HRESULT(STDMETHODCALLTYPE* remove_ContentLoading)(WebView* self, Token token);                             // 10
  HRESULT(STDMETHODCALLTYPE* add_SourceChanged)(WebView* self, IUnknown* eventHandler, Token* token);        // 11
  HRESULT(STDMETHODCALLTYPE* remove_SourceChanged)(WebView* self, Token token);                              // 12
  HRESULT(STDMETHODCALLTYPE* add_HistoryChanged)(WebView* self, IUnknown* eventHandler, Token* token);       // 13
  HRESULT(STDMETHODCALLTYPE* remove_HistoryChanged)(WebView* self, Token token);                             // 14
  HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)(WebView* self, IUnknown* eventHandler, Token* token);  // 15
  HRESULT(STDMETHODCALLTYPE* remove_NavigationCompleted)(WebView* self, Token token);                        // 16
  // Uses the same handler type as the top-level event, so one handler object can serve both; each
  // registration still gives its own token.
  HRESULT(STDMETHODCALLTYPE* add_FrameNavigationStarting)
  (WebView* self, NavigationStartingEventHandler* eventHandler, Token* token);                                    // 17
  HRESULT(STDMETHODCALLTYPE* remove_FrameNavigationStarting)(WebView* self, Token token);                         // 18
  HRESULT(STDMETHODCALLTYPE* add_FrameNavigationCompleted)(WebView* self, IUnknown* eventHandler, Token* token);  // 19
  HRESULT(STDMETHODCALLTYPE* remove_FrameNavigationCompleted)(WebView* self, Token token);                        // 20
  HRESULT(STDMETHODCALLTYPE* add_ScriptDialogOpening)(WebView* self, IUnknown* eventHandler, Token* token);       // 21
  HRESULT(STDMETHODCALLTYPE* remove_ScriptDialogOpening)(WebView* self, Token token);                             // 22
  HRESULT(STDMETHODCALLTYPE* add_PermissionRequested)(WebView* self, IUnknown* eventHandler, Token* token);       // 23
  HRESULT(STDMETHODCALLTYPE* remove_PermissionRequested)(WebView* self, Token token);                             // 24
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)(WebView* self, IUnknown* eventHandler, Token* token);             // 25
  HRESULT(STDMETHODCALLTYPE* remove_ProcessFailed)(WebView* self, Token token);                                   // 26
  // Applies to documents created later, not to the one already loaded. The script runs before the
  // page's own scripts and also in child frames. Registration is asynchronous, so a navigation
  // that depends on the script should wait for the handler.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (WebView* self, LPCWSTR javaScript, AddScriptCompletedHandler* handler);                          // 27
  // The id is the string that AddScriptCompletedHandler's Invoke received, which must be copied
  // there if the script is to be removed later.
  HRESULT(STDMETHODCALLTYPE* RemoveScriptToExecuteOnDocumentCreated)(WebView* self, LPCWSTR id);    // 28
  // Runs once in the current document, unlike a script added for document creation. The handler's
  // type is opaque, so this declaration offers no typed way to receive the script's result.
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView* self, LPCWSTR javaScript, IUnknown* handler);  // 29
  // The image format is a plain INT32 because the runtime's enum is not declared here; it has the
  // same width, so the following pointer arguments stay in position.
  HRESULT(STDMETHODCALLTYPE* CapturePreview)
  (WebView* self, INT32 imageFormat, IStream* imageStream, IUnknown* handler);                    // 30
  HRESULT(STDMETHODCALLTYPE* Reload)(WebView* self);                                              // 31
  // The text must be valid JSON, and the page receives the parsed value: posting 1 arrives as the
  // number 1, whereas the string variant below delivers the string "1". A bare word such as ready
  // is not JSON and needs its own quotes here.
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(WebView* self, LPCWSTR webMessageAsJson);      // 32
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)(WebView* self, LPCWSTR webMessageAsString);  // 33
  // Messages arrive only while IsWebMessageEnabled is on. One handler gets them all, so any
  // division into kinds has to be made from the message's content.
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (WebView* self, WebMessageReceivedEventHandler* handler, Token* token);             // 34
  HRESULT(STDMETHODCALLTYPE* remove_WebMessageReceived)(WebView* self, Token token);  // 35
  HRESULT(STDMETHODCALLTYPE* CallDevToolsProtocolMethod)
  (WebView* self, LPCWSTR methodName, LPCWSTR parametersAsJson, IUnknown* handler);  // 36
  HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)(WebView* self, UINT32* value);    // 37
  HRESULT(STDMETHODCALLTYPE* get_CanGoBack)(WebView* self, BOOL* canGoBack);         // 38
  HRESULT(STDMETHODCALLTYPE* get_CanGoForward)(WebView* self, BOOL* canGoForward);   // 39
  HRESULT(STDMETHODCALLTYPE* GoBack)(WebView* self);                                 // 40
  HRESULT(STDMETHODCALLTYPE* GoForward)(WebView* self);                              // 41
  HRESULT(STDMETHODCALLTYPE* GetDevToolsProtocolEventReceiver)
  (WebView* self, LPCWSTR eventName, IUnknown** receiver);  // 42
  HRESULT(STDMETHODCALLTYPE* Stop)(WebView* self);          // 43
  // Raised when the page asks for another window, for instance through window.open or a link with
  // target _blank. Such a request is not a navigation of this view, so the NavigationStarting
  // handler does not decide it.
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (WebView* self, NewWindowRequestedEventHandler* eventHandler, Token* token);                                // 44
  HRESULT(STDMETHODCALLTYPE* remove_NewWindowRequested)(WebView* self, Token token);                          // 45
  HRESULT(STDMETHODCALLTYPE* add_DocumentTitleChanged)(WebView* self, IUnknown* eventHandler, Token* token);  // 46
  HRESULT(STDMETHODCALLTYPE* remove_DocumentTitleChanged)(WebView* self, Token token);                        // 47
  HRESULT(STDMETHODCALLTYPE* get_DocumentTitle)(WebView* self, LPWSTR* title);                                // 48
  // The VARIANT is passed by pointer, and the call also depends on AreHostObjectsAllowed in
  // Settings.
  HRESULT(STDMETHODCALLTYPE* AddHostObjectToScript)(WebView* self, LPCWSTR name, VARIANT* object);            // 49
  HRESULT(STDMETHODCALLTYPE* RemoveHostObjectFromScript)(WebView* self, LPCWSTR name);                        // 50
  HRESULT(STDMETHODCALLTYPE* OpenDevToolsWindow)(WebView* self);                                              // 51
  HRESULT(STDMETHODCALLTYPE* add_ContainsFullScreenElementChanged)
  (WebView* self, IUnknown* eventHandler, Token* token);                                                      // 52
  HRESULT(STDMETHODCALLTYPE* remove_ContainsFullScreenElementChanged)(WebView* self, Token token);            // 53
  HRESULT(STDMETHODCALLTYPE* get_ContainsFullScreenElement)(WebView* self, BOOL* containsFullScreenElement);  // 54
  // Registering the handler is not enough: it stays silent until AddWebResourceRequestedFilter has
  // added a pattern that matches the request.
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
  (WebView* self, WebResourceRequestedEventHandler* eventHandler, Token* token);        // 55
  HRESULT(STDMETHODCALLTYPE* remove_WebResourceRequested)(WebView* self, Token token);  // 56
  // The pattern may hold the wildcards * and ?. Removal takes the same pattern and context pair as
  // the addition, since a filter has no token.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
  (WebView* self, LPCWSTR uri, WebResourceContext resourceContext);  // 57
  HRESULT(STDMETHODCALLTYPE* RemoveWebResourceRequestedFilter)
  (WebView* self, LPCWSTR uri, WebResourceContext resourceContext);                                           // 58
  HRESULT(STDMETHODCALLTYPE* add_WindowCloseRequested)(WebView* self, IUnknown* eventHandler, Token* token);  // 59
  HRESULT(STDMETHODCALLTYPE* remove_WindowCloseRequested)(WebView* self, Token token);                        // 60
};
struct WebView {
  const WebViewVtbl* lpVtbl;
};

// ICoreWebView2Settings: 21 slots.
inline constexpr GUID kIID_Settings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
// Getters and setters come in pairs from slot 3, each getter at an odd slot and its setter right
// after it: scripts are 3 and 4, error pages 19 and 20. Calling a getter's slot with a setter's
// argument would make the runtime treat 0 or 1 as an address to write to.
struct SettingsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Settings* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(Settings* self);
  ULONG(STDMETHODCALLTYPE* Release)(Settings* self);
  HRESULT(STDMETHODCALLTYPE* get_IsScriptEnabled)(Settings* self, BOOL* isScriptEnabled);          // 3
  // Concerns scripts that belong to pages. A changed setting takes effect with the next
  // navigation, so the document already shown keeps the old behaviour.
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(Settings* self, BOOL isScriptEnabled);           // 4
  HRESULT(STDMETHODCALLTYPE* get_IsWebMessageEnabled)(Settings* self, BOOL* isWebMessageEnabled);  // 5
  // Switches the message channel as a whole. Turning it off stops messages from the page even
  // though a WebMessageReceived handler is still registered.
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Settings* self, BOOL isWebMessageEnabled);   // 6
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultScriptDialogsEnabled)
  (Settings* self, BOOL* areDefaultScriptDialogsEnabled);  // 7
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultScriptDialogsEnabled)
  (Settings* self, BOOL areDefaultScriptDialogsEnabled);                                         // 8
  HRESULT(STDMETHODCALLTYPE* get_IsStatusBarEnabled)(Settings* self, BOOL* isStatusBarEnabled);  // 9
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Settings* self, BOOL isStatusBarEnabled);   // 10
  HRESULT(STDMETHODCALLTYPE* get_AreDevToolsEnabled)(Settings* self, BOOL* areDevToolsEnabled);  // 11
  // Controls whether the user can open the developer tools from the menu or the keyboard;
  // OpenDevToolsWindow on the WebView is governed by it as well.
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Settings* self, BOOL areDevToolsEnabled);   // 12
  HRESULT(STDMETHODCALLTYPE* get_AreDefaultContextMenusEnabled)(Settings* self, BOOL* enabled);  // 13
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Settings* self, BOOL enabled);   // 14
  HRESULT(STDMETHODCALLTYPE* get_AreHostObjectsAllowed)(Settings* self, BOOL* allowed);          // 15
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(Settings* self, BOOL allowed);           // 16
  HRESULT(STDMETHODCALLTYPE* get_IsZoomControlEnabled)(Settings* self, BOOL* enabled);           // 17
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(Settings* self, BOOL enabled);            // 18
  HRESULT(STDMETHODCALLTYPE* get_IsBuiltInErrorPageEnabled)(Settings* self, BOOL* enabled);      // 19
  HRESULT(STDMETHODCALLTYPE* put_IsBuiltInErrorPageEnabled)(Settings* self, BOOL enabled);       // 20
};
struct Settings {
  const SettingsVtbl* lpVtbl;
};

// ICoreWebView2WebMessageReceivedEventArgs: 6 slots.
inline constexpr GUID kIID_WebMessageReceivedEventArgs = {
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
// Valid for the duration of the handler's Invoke. What is needed later should be copied out of it
// before returning.
struct WebMessageReceivedEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebMessageReceivedEventArgs* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebMessageReceivedEventArgs* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebMessageReceivedEventArgs* self);
  // The address of the document that sent the message, which lets the host act on messages from
  // its own pages and ignore others.
  HRESULT(STDMETHODCALLTYPE* get_Source)(WebMessageReceivedEventArgs* self, LPWSTR* value);                // 3
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(WebMessageReceivedEventArgs* self, LPWSTR* value);      // 4
  // Succeeds only if the page posted a string. For a posted "ping" this gives ping without quotes,
  // while get_WebMessageAsJson gives it with quotes; for a posted object this fails and the JSON
  // form is the one to read.
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(WebMessageReceivedEventArgs* self, LPWSTR* value);  // 5
};
struct WebMessageReceivedEventArgs {
  const WebMessageReceivedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2NavigationStartingEventArgs: 10 slots.
inline constexpr GUID kIID_NavigationStartingEventArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
struct NavigationStartingEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NavigationStartingEventArgs* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(NavigationStartingEventArgs* self);
  ULONG(STDMETHODCALLTYPE* Release)(NavigationStartingEventArgs* self);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingEventArgs* self, LPWSTR* uri);                           // 3
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NavigationStartingEventArgs* self, BOOL* isUserInitiated);     // 4
  HRESULT(STDMETHODCALLTYPE* get_IsRedirected)(NavigationStartingEventArgs* self, BOOL* isRedirected);           // 5
  HRESULT(STDMETHODCALLTYPE* get_RequestHeaders)(NavigationStartingEventArgs* self, IUnknown** requestHeaders);  // 6
  HRESULT(STDMETHODCALLTYPE* get_Cancel)(NavigationStartingEventArgs* self, BOOL* cancel);                       // 7
  // TRUE stops the navigation. It has to be set before Invoke returns, since this interface offers
  // no deferral for a later decision.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingEventArgs* self, BOOL cancel);                        // 8
  // Stays the same through the redirects of one navigation, so several events with one id describe
  // a single journey, not separate ones.
  HRESULT(STDMETHODCALLTYPE* get_NavigationId)(NavigationStartingEventArgs* self, UINT64* navigationId);         // 9
};
struct NavigationStartingEventArgs {
  const NavigationStartingEventArgsVtbl* lpVtbl;
};

// ICoreWebView2NewWindowRequestedEventArgs: 11 slots.
inline constexpr GUID kIID_NewWindowRequestedEventArgs = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
// The setters for NewWindow and Handled stand before their getters here, at 4 and 6, the reverse
// of the other tables. Putting them in the usual order would swap the calls.
struct NewWindowRequestedEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NewWindowRequestedEventArgs* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(NewWindowRequestedEventArgs* self);
  ULONG(STDMETHODCALLTYPE* Release)(NewWindowRequestedEventArgs* self);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedEventArgs* self, LPWSTR* uri);                        // 3
  HRESULT(STDMETHODCALLTYPE* put_NewWindow)(NewWindowRequestedEventArgs* self, WebView* newWindow);           // 4
  HRESULT(STDMETHODCALLTYPE* get_NewWindow)(NewWindowRequestedEventArgs* self, WebView** newWindow);          // 5
  // TRUE without a put_NewWindow keeps the runtime from opening a window of its own, which leaves
  // the host free to send the address elsewhere. Left FALSE, with no new window supplied, a popup
  // opens by default.
  HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedEventArgs* self, BOOL handled);                   // 6
  HRESULT(STDMETHODCALLTYPE* get_Handled)(NewWindowRequestedEventArgs* self, BOOL* handled);                  // 7
  HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NewWindowRequestedEventArgs* self, BOOL* isUserInitiated);  // 8
  HRESULT(STDMETHODCALLTYPE* GetDeferral)(NewWindowRequestedEventArgs* self, IUnknown** deferral);            // 9
  HRESULT(STDMETHODCALLTYPE* get_WindowFeatures)(NewWindowRequestedEventArgs* self, IUnknown** value);        // 10
};
struct NewWindowRequestedEventArgs {
  const NewWindowRequestedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2WebResourceRequestedEventArgs: 8 slots.
inline constexpr GUID kIID_WebResourceRequestedEventArgs = {
    0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
// Links a request to its answer: the handler reads the address through get_Request, builds a
// response with the Environment and stores it through put_Response.
struct WebResourceRequestedEventArgsVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebResourceRequestedEventArgs* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebResourceRequestedEventArgs* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebResourceRequestedEventArgs* self);
  // Returns an added reference, so each handled event needs a Release on the request, on the early
  // exits too.
  HRESULT(STDMETHODCALLTYPE* get_Request)(WebResourceRequestedEventArgs* self, WebResourceRequest** request);     // 3
  HRESULT(STDMETHODCALLTYPE* get_Response)(WebResourceRequestedEventArgs* self, WebResourceResponse** response);  // 4
  // Supplies the answer in place of the network. If the handler sets none, the request goes on in
  // the normal way.
  HRESULT(STDMETHODCALLTYPE* put_Response)(WebResourceRequestedEventArgs* self, WebResourceResponse* response);   // 5
  // Lets a handler return before its answer is ready. The deferral is typed only as IUnknown, so
  // its completing method cannot be called through this declaration, and answers given here are
  // set before Invoke returns.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)(WebResourceRequestedEventArgs* self, IUnknown** deferral);              // 6
  HRESULT(STDMETHODCALLTYPE* get_ResourceContext)
  (WebResourceRequestedEventArgs* self, WebResourceContext* context);  // 7
};
struct WebResourceRequestedEventArgs {
  const WebResourceRequestedEventArgsVtbl* lpVtbl;
};

// ICoreWebView2WebResourceRequest: 10 slots.
inline constexpr GUID kIID_WebResourceRequest = {
    0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
struct WebResourceRequestVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebResourceRequest* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebResourceRequest* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebResourceRequest* self);
  HRESULT(STDMETHODCALLTYPE* get_Uri)(WebResourceRequest* self, LPWSTR* uri);             // 3
  HRESULT(STDMETHODCALLTYPE* put_Uri)(WebResourceRequest* self, LPCWSTR uri);             // 4
  HRESULT(STDMETHODCALLTYPE* get_Method)(WebResourceRequest* self, LPWSTR* method);       // 5
  HRESULT(STDMETHODCALLTYPE* put_Method)(WebResourceRequest* self, LPCWSTR method);       // 6
  // The body of the request as a stream with its own reference and read position, so reading it
  // moves the position for whoever reads next.
  HRESULT(STDMETHODCALLTYPE* get_Content)(WebResourceRequest* self, IStream** content);   // 7
  HRESULT(STDMETHODCALLTYPE* put_Content)(WebResourceRequest* self, IStream* content);    // 8
  HRESULT(STDMETHODCALLTYPE* get_Headers)(WebResourceRequest* self, IUnknown** headers);  // 9
};
struct WebResourceRequest {
  const WebResourceRequestVtbl* lpVtbl;
};

// ICoreWebView2WebResourceResponse: 10 slots.
inline constexpr GUID kIID_WebResourceResponse = {
    0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
// Besides reading a response, these setters can change one already made by
// CreateWebResourceResponse, such as its status, without building another.
struct WebResourceResponseVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebResourceResponse* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebResourceResponse* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebResourceResponse* self);
  HRESULT(STDMETHODCALLTYPE* get_Content)(WebResourceResponse* self, IStream** content);          // 3
  // The stream is read by the runtime after the handler has returned, so the memory behind it must
  // live as long as the stream and not end with the handler.
  HRESULT(STDMETHODCALLTYPE* put_Content)(WebResourceResponse* self, IStream* content);           // 4
  HRESULT(STDMETHODCALLTYPE* get_Headers)(WebResourceResponse* self, IUnknown** headers);         // 5
  HRESULT(STDMETHODCALLTYPE* get_StatusCode)(WebResourceResponse* self, int* statusCode);         // 6
  HRESULT(STDMETHODCALLTYPE* put_StatusCode)(WebResourceResponse* self, int statusCode);          // 7
  HRESULT(STDMETHODCALLTYPE* get_ReasonPhrase)(WebResourceResponse* self, LPWSTR* reasonPhrase);  // 8
  HRESULT(STDMETHODCALLTYPE* put_ReasonPhrase)(WebResourceResponse* self, LPCWSTR reasonPhrase);  // 9
};
struct WebResourceResponse {
  const WebResourceResponseVtbl* lpVtbl;
};

// ICoreWebView2WebMessageReceivedEventHandler: 4 slots.
inline constexpr GUID kIID_WebMessageReceivedEventHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
// Filled in by the host. Unlike a completion handler, it can be invoked many times for one
// registration, so Invoke must not use up state that the next message needs.
struct WebMessageReceivedEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebMessageReceivedEventHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebMessageReceivedEventHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebMessageReceivedEventHandler* self);
  // The sender is the view that raised the event, which allows one handler to serve several views.
  // Both pointers are borrowed and are not to be released here.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (WebMessageReceivedEventHandler* self, WebView* sender, WebMessageReceivedEventArgs* args);  // 3
};
struct WebMessageReceivedEventHandler {
  const WebMessageReceivedEventHandlerVtbl* lpVtbl;
};

// ICoreWebView2NavigationStartingEventHandler: 4 slots.
inline constexpr GUID kIID_NavigationStartingEventHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
struct NavigationStartingEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NavigationStartingEventHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(NavigationStartingEventHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(NavigationStartingEventHandler* self);
  // Serves both the top-level and the frame event, and the arguments do not say which one raised
  // it; use separate handler objects if the two need different treatment.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (NavigationStartingEventHandler* self, WebView* sender, NavigationStartingEventArgs* args);  // 3
};
struct NavigationStartingEventHandler {
  const NavigationStartingEventHandlerVtbl* lpVtbl;
};

// ICoreWebView2NewWindowRequestedEventHandler: 4 slots.
inline constexpr GUID kIID_NewWindowRequestedEventHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
struct NewWindowRequestedEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(NewWindowRequestedEventHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(NewWindowRequestedEventHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(NewWindowRequestedEventHandler* self);
  // Runs while the page waits for its window, so the choice between put_Handled and put_NewWindow
  // is made here unless a deferral is taken.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (NewWindowRequestedEventHandler* self, WebView* sender, NewWindowRequestedEventArgs* args);  // 3
};
struct NewWindowRequestedEventHandler {
  const NewWindowRequestedEventHandlerVtbl* lpVtbl;
};

// ICoreWebView2WebResourceRequestedEventHandler: 4 slots.
inline constexpr GUID kIID_WebResourceRequestedEventHandler = {
    0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
struct WebResourceRequestedEventHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(WebResourceRequestedEventHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(WebResourceRequestedEventHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(WebResourceRequestedEventHandler* self);
  // Called once per matching request, so one page with ten matching images causes ten calls. Slow
  // work here holds up the thread that also runs the window's messages.
  HRESULT(STDMETHODCALLTYPE* Invoke)
  (WebResourceRequestedEventHandler* self, WebView* sender, WebResourceRequestedEventArgs* args);  // 3
};
struct WebResourceRequestedEventHandler {
  const WebResourceRequestedEventHandlerVtbl* lpVtbl;
};

// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler: 4 slots.
inline constexpr GUID kIID_AddScriptCompletedHandler = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
struct AddScriptCompletedHandlerVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(AddScriptCompletedHandler* self, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(AddScriptCompletedHandler* self);
  ULONG(STDMETHODCALLTYPE* Release)(AddScriptCompletedHandler* self);
  // On success result is the script's id, lent for the call: unlike strings returned through out
  // parameters it is not the handler's to free, and it must be copied if kept.
  HRESULT(STDMETHODCALLTYPE* Invoke)(AddScriptCompletedHandler* self, HRESULT errorCode, LPCWSTR result);  // 3
};
struct AddScriptCompletedHandler {
  const AddScriptCompletedHandlerVtbl* lpVtbl;
};

// The creation export of the runtime's client DLL (EmbeddedBrowserWebView.dll):
// (check for a running browser, runtime kind (0: installed), user-data folder, options
// object or null, completion handler).
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(BOOL check_running_instance, int runtime_type,
                                                              LPCWSTR user_data_folder, IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);
// Goes in the second parameter, runtime_type. The parameter before it is a BOOL, which is also an
// int, so exchanging the two compiles without complaint and changes the meaning of both.
inline constexpr int kRuntimeInstalled = 0;

}  // namespace platform::win32::webview2
