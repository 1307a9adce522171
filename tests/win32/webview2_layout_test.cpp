// Every declared WebView2 interface against the interoperability facts: the identifier,
// the slot of each method (its offset in the C-style vtable over the pointer size) and
// the vtable's full length. A slot that drifts calls the wrong method at run time, so
// each one is held here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/webview2.h"

namespace velorin {
namespace {

using namespace platform::win32::webview2;

// One row pairs two numbers that come from different places: the slot is typed in by hand, while
// the offset is computed by the compiler from the declared struct. The test can only find a drift
// because neither is derived from the other, so do not fill one in from the other.
struct Slot {
  // Used only to name the row in a failure message. The compiler does not tie it to the member
  // given to offsetof on the same row, so the two have to be kept the same by hand.
  const char* method;
  // Zero-based position counted in pointers from the start of the vtable, with IUnknown's
  // QueryInterface, AddRef and Release taking 0 to 2. The first method an interface adds itself is
  // therefore 3.
  std::size_t slot;
  // Position in bytes, so it depends on the pointer width of the build: slot 5 is 40 in a 64-bit
  // build and 20 in a 32-bit one. Because offsetof names the member, a method that is renamed or
  // removed in the header stops this file from compiling instead of failing at run time.
  std::size_t offset;
};

// Expected facts and declared values for one interface, side by side: iid, slots and the slot
// numbers are the expectation, while declared, vtable_size and the offsets are taken from the
// header. The entries are aggregates filled in by position, so the order of these fields must
// match the order of the values in every entry of the table.
struct Interface {
  // The published interface name, which the tests print to show which entry failed. The declared
  // structs use shorter names, so this is also the link between the two.
  const char* name;
  // Uppercase hexadecimal with dashes and no braces. It is compared as text with what text_of
  // produces, so a lowercase digit would fail even though the identifier is the same.
  const char* iid;  // as the facts write it
  // A reference to the header's constant rather than a copy of it, so the constant has to outlive
  // the table. The reference member also makes the struct impossible to assign, though it can
  // still be copy-constructed, which is what building the vector from a braced list needs.
  const GUID& declared;
  // Bytes, from sizeof on the whole declared struct, so it also counts the three IUnknown entries
  // at the front.
  std::size_t vtable_size;
  // Expected number of entries including IUnknown's three, which makes it one more than the last
  // slot number. ICoreWebView2Environment ends at slot 7 and so has 8: three inherited and five of
  // its own.
  std::size_t slots;
  // Holds the interface's own methods in slot order, without the IUnknown three. It must not be
  // empty, because the slot test calls front() on it, and the first row must be slot 3.
  std::vector<Slot> methods;
};

// Turns a GUID into the same text form as the iid strings, so that a mismatch is reported as two
// readable identifiers instead of raw bytes. Data1, Data2 and Data3 are printed as whole numbers
// and Data4 byte by byte, which gives the usual 8-4-4-4-12 grouping whatever the byte order in
// memory.
std::string text_of(const GUID& g) {
  // The text is always 36 characters, 32 digits and 4 dashes, so with the terminator it needs 37
  // of these 40 bytes.
  char text[40];
  // The zero-padded widths matter: without them a leading zero would vanish and the text would no
  // longer match, as with Data2 of 0319 in the ICoreWebView2Environment identifier. The fourth
  // group is the first two bytes of Data4 and the last group is the other six. The cast makes
  // Data1 agree with the l in %08lX, and the smaller fields are promoted to int when passed.
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // Builds a std::string from the characters up to the terminator, so the result does not depend
  // on the local buffer after the return.
  return text;
}

// Slot numbers and identifiers as the facts list them.
const std::vector<Interface>& interfaces() {
  // Built once, on the first call, and then shared by the tests that walk it. To add an interface,
  // give its values in the field order of Interface, list its methods from slot 3 upwards, and set
  // the slot count to the last slot plus one. An interface that extends another repeats the
  // inherited rows against its own struct: ICoreWebView2Controller2 lists slots 3 to 25 again with
  // Controller2Vtbl before its own 26 and 27, since its vtable is a separate declaration that
  // could drift by itself.
  static const std::vector<Interface> all = {
      {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
       "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D",
       kIID_EnvironmentCompletedHandler,
       sizeof(EnvironmentCompletedHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(EnvironmentCompletedHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
       "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C",
       kIID_ControllerCompletedHandler,
       sizeof(ControllerCompletedHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(ControllerCompletedHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2Environment",
       "B96D755E-0319-4E92-A296-23436F46A1FC",
       kIID_Environment,
       sizeof(EnvironmentVtbl),
       8,
       {
           {"CreateCoreWebView2Controller", 3, offsetof(EnvironmentVtbl, CreateCoreWebView2Controller)},
           {"CreateWebResourceResponse", 4, offsetof(EnvironmentVtbl, CreateWebResourceResponse)},
           {"get_BrowserVersionString", 5, offsetof(EnvironmentVtbl, get_BrowserVersionString)},
           {"add_NewBrowserVersionAvailable", 6, offsetof(EnvironmentVtbl, add_NewBrowserVersionAvailable)},
           {"remove_NewBrowserVersionAvailable", 7, offsetof(EnvironmentVtbl, remove_NewBrowserVersionAvailable)},
       }},
      {"ICoreWebView2Controller",
       "4D00C0D1-9434-4EB6-8078-8697A560334F",
       kIID_Controller,
       sizeof(ControllerVtbl),
       26,
       {
           {"get_IsVisible", 3, offsetof(ControllerVtbl, get_IsVisible)},
           {"put_IsVisible", 4, offsetof(ControllerVtbl, put_IsVisible)},
           {"get_Bounds", 5, offsetof(ControllerVtbl, get_Bounds)},
           {"put_Bounds", 6, offsetof(ControllerVtbl, put_Bounds)},
           {"get_ZoomFactor", 7, offsetof(ControllerVtbl, get_ZoomFactor)},
           {"put_ZoomFactor", 8, offsetof(ControllerVtbl, put_ZoomFactor)},
           {"add_ZoomFactorChanged", 9, offsetof(ControllerVtbl, add_ZoomFactorChanged)},
           {"remove_ZoomFactorChanged", 10, offsetof(ControllerVtbl, remove_ZoomFactorChanged)},
           {"SetBoundsAndZoomFactor", 11, offsetof(ControllerVtbl, SetBoundsAndZoomFactor)},
           {"MoveFocus", 12, offsetof(ControllerVtbl, MoveFocus)},
           {"add_MoveFocusRequested", 13, offsetof(ControllerVtbl, add_MoveFocusRequested)},
           {"remove_MoveFocusRequested", 14, offsetof(ControllerVtbl, remove_MoveFocusRequested)},
           {"add_GotFocus", 15, offsetof(ControllerVtbl, add_GotFocus)},
           {"remove_GotFocus", 16, offsetof(ControllerVtbl, remove_GotFocus)},
           {"add_LostFocus", 17, offsetof(ControllerVtbl, add_LostFocus)},
           {"remove_LostFocus", 18, offsetof(ControllerVtbl, remove_LostFocus)},
           {"add_AcceleratorKeyPressed", 19, offsetof(ControllerVtbl, add_AcceleratorKeyPressed)},
           {"remove_AcceleratorKeyPressed", 20, offsetof(ControllerVtbl, remove_AcceleratorKeyPressed)},
           {"get_ParentWindow", 21, offsetof(ControllerVtbl, get_ParentWindow)},
           {"put_ParentWindow", 22, offsetof(ControllerVtbl, put_ParentWindow)},
           {"NotifyParentWindowPositionChanged", 23, offsetof(ControllerVtbl, NotifyParentWindowPositionChanged)},
           {"Close", 24, offsetof(ControllerVtbl, Close)},
           {"get_CoreWebView2", 25, offsetof(ControllerVtbl, get_CoreWebView2)},
       }},
      {"ICoreWebView2Controller2",
       "C979903E-D4CA-4228-92EB-47EE3FA96EAB",
       kIID_Controller2,
       sizeof(Controller2Vtbl),
       28,
       {
           {"get_IsVisible", 3, offsetof(Controller2Vtbl, get_IsVisible)},
           {"put_IsVisible", 4, offsetof(Controller2Vtbl, put_IsVisible)},
           {"get_Bounds", 5, offsetof(Controller2Vtbl, get_Bounds)},
           {"put_Bounds", 6, offsetof(Controller2Vtbl, put_Bounds)},
           {"get_ZoomFactor", 7, offsetof(Controller2Vtbl, get_ZoomFactor)},
           {"put_ZoomFactor", 8, offsetof(Controller2Vtbl, put_ZoomFactor)},
           {"add_ZoomFactorChanged", 9, offsetof(Controller2Vtbl, add_ZoomFactorChanged)},
           {"remove_ZoomFactorChanged", 10, offsetof(Controller2Vtbl, remove_ZoomFactorChanged)},
           {"SetBoundsAndZoomFactor", 11, offsetof(Controller2Vtbl, SetBoundsAndZoomFactor)},
           {"MoveFocus", 12, offsetof(Controller2Vtbl, MoveFocus)},
           {"add_MoveFocusRequested", 13, offsetof(Controller2Vtbl, add_MoveFocusRequested)},
           {"remove_MoveFocusRequested", 14, offsetof(Controller2Vtbl, remove_MoveFocusRequested)},
           {"add_GotFocus", 15, offsetof(Controller2Vtbl, add_GotFocus)},
           {"remove_GotFocus", 16, offsetof(Controller2Vtbl, remove_GotFocus)},
           {"add_LostFocus", 17, offsetof(Controller2Vtbl, add_LostFocus)},
           {"remove_LostFocus", 18, offsetof(Controller2Vtbl, remove_LostFocus)},
           {"add_AcceleratorKeyPressed", 19, offsetof(Controller2Vtbl, add_AcceleratorKeyPressed)},
           {"remove_AcceleratorKeyPressed", 20, offsetof(Controller2Vtbl, remove_AcceleratorKeyPressed)},
           {"get_ParentWindow", 21, offsetof(Controller2Vtbl, get_ParentWindow)},
           {"put_ParentWindow", 22, offsetof(Controller2Vtbl, put_ParentWindow)},
           {"NotifyParentWindowPositionChanged", 23, offsetof(Controller2Vtbl, NotifyParentWindowPositionChanged)},
           {"Close", 24, offsetof(Controller2Vtbl, Close)},
           {"get_CoreWebView2", 25, offsetof(Controller2Vtbl, get_CoreWebView2)},
           {"get_DefaultBackgroundColor", 26, offsetof(Controller2Vtbl, get_DefaultBackgroundColor)},
           {"put_DefaultBackgroundColor", 27, offsetof(Controller2Vtbl, put_DefaultBackgroundColor)},
       }},
      {"ICoreWebView2",
       "76ECEACB-0462-4D94-AC83-423A6793775E",
       kIID_WebView,
       sizeof(WebViewVtbl),
       61,
       {
           {"get_Settings", 3, offsetof(WebViewVtbl, get_Settings)},
           {"get_Source", 4, offsetof(WebViewVtbl, get_Source)},
           {"Navigate", 5, offsetof(WebViewVtbl, Navigate)},
           {"NavigateToString", 6, offsetof(WebViewVtbl, NavigateToString)},
           {"add_NavigationStarting", 7, offsetof(WebViewVtbl, add_NavigationStarting)},
           {"remove_NavigationStarting", 8, offsetof(WebViewVtbl, remove_NavigationStarting)},
           {"add_ContentLoading", 9, offsetof(WebViewVtbl, add_ContentLoading)},
           {"remove_ContentLoading", 10, offsetof(WebViewVtbl, remove_ContentLoading)},
           {"add_SourceChanged", 11, offsetof(WebViewVtbl, add_SourceChanged)},
           {"remove_SourceChanged", 12, offsetof(WebViewVtbl, remove_SourceChanged)},
           {"add_HistoryChanged", 13, offsetof(WebViewVtbl, add_HistoryChanged)},
           {"remove_HistoryChanged", 14, offsetof(WebViewVtbl, remove_HistoryChanged)},
           {"add_NavigationCompleted", 15, offsetof(WebViewVtbl, add_NavigationCompleted)},
           {"remove_NavigationCompleted", 16, offsetof(WebViewVtbl, remove_NavigationCompleted)},
           {"add_FrameNavigationStarting", 17, offsetof(WebViewVtbl, add_FrameNavigationStarting)},
           {"remove_FrameNavigationStarting", 18, offsetof(WebViewVtbl, remove_FrameNavigationStarting)},
           {"add_FrameNavigationCompleted", 19, offsetof(WebViewVtbl, add_FrameNavigationCompleted)},
           {"remove_FrameNavigationCompleted", 20, offsetof(WebViewVtbl, remove_FrameNavigationCompleted)},
           {"add_ScriptDialogOpening", 21, offsetof(WebViewVtbl, add_ScriptDialogOpening)},
           {"remove_ScriptDialogOpening", 22, offsetof(WebViewVtbl, remove_ScriptDialogOpening)},
           {"add_PermissionRequested", 23, offsetof(WebViewVtbl, add_PermissionRequested)},
           {"remove_PermissionRequested", 24, offsetof(WebViewVtbl, remove_PermissionRequested)},
           {"add_ProcessFailed", 25, offsetof(WebViewVtbl, add_ProcessFailed)},
           {"remove_ProcessFailed", 26, offsetof(WebViewVtbl, remove_ProcessFailed)},
           {"AddScriptToExecuteOnDocumentCreated", 27, offsetof(WebViewVtbl, AddScriptToExecuteOnDocumentCreated)},
           {"RemoveScriptToExecuteOnDocumentCreated", 28,
            offsetof(WebViewVtbl, RemoveScriptToExecuteOnDocumentCreated)},
           {"ExecuteScript", 29, offsetof(WebViewVtbl, ExecuteScript)},
           {"CapturePreview", 30, offsetof(WebViewVtbl, CapturePreview)},
           {"Reload", 31, offsetof(WebViewVtbl, Reload)},
           {"PostWebMessageAsJson", 32, offsetof(WebViewVtbl, PostWebMessageAsJson)},
           {"PostWebMessageAsString", 33, offsetof(WebViewVtbl, PostWebMessageAsString)},
           {"add_WebMessageReceived", 34, offsetof(WebViewVtbl, add_WebMessageReceived)},
           {"remove_WebMessageReceived", 35, offsetof(WebViewVtbl, remove_WebMessageReceived)},
           {"CallDevToolsProtocolMethod", 36, offsetof(WebViewVtbl, CallDevToolsProtocolMethod)},
           {"get_BrowserProcessId", 37, offsetof(WebViewVtbl, get_BrowserProcessId)},
           {"get_CanGoBack", 38, offsetof(WebViewVtbl, get_CanGoBack)},
           {"get_CanGoForward", 39, offsetof(WebViewVtbl, get_CanGoForward)},
           {"GoBack", 40, offsetof(WebViewVtbl, GoBack)},
           {"GoForward", 41, offsetof(WebViewVtbl, GoForward)},
           {"GetDevToolsProtocolEventReceiver", 42, offsetof(WebViewVtbl, GetDevToolsProtocolEventReceiver)},
           {"Stop", 43, offsetof(WebViewVtbl, Stop)},
           {"add_NewWindowRequested", 44, offsetof(WebViewVtbl, add_NewWindowRequested)},
           {"remove_NewWindowRequested", 45, offsetof(WebViewVtbl, remove_NewWindowRequested)},
           {"add_DocumentTitleChanged", 46, offsetof(WebViewVtbl, add_DocumentTitleChanged)},
           {"remove_DocumentTitleChanged", 47, offsetof(WebViewVtbl, remove_DocumentTitleChanged)},
           {"get_DocumentTitle", 48, offsetof(WebViewVtbl, get_DocumentTitle)},
           {"AddHostObjectToScript", 49, offsetof(WebViewVtbl, AddHostObjectToScript)},
           {"RemoveHostObjectFromScript", 50, offsetof(WebViewVtbl, RemoveHostObjectFromScript)},
           {"OpenDevToolsWindow", 51, offsetof(WebViewVtbl, OpenDevToolsWindow)},
           {"add_ContainsFullScreenElementChanged", 52, offsetof(WebViewVtbl, add_ContainsFullScreenElementChanged)},
           {"remove_ContainsFullScreenElementChanged", 53,
            offsetof(WebViewVtbl, remove_ContainsFullScreenElementChanged)},
           {"get_ContainsFullScreenElement", 54, offsetof(WebViewVtbl, get_ContainsFullScreenElement)},
           {"add_WebResourceRequested", 55, offsetof(WebViewVtbl, add_WebResourceRequested)},
           {"remove_WebResourceRequested", 56, offsetof(WebViewVtbl, remove_WebResourceRequested)},
           {"AddWebResourceRequestedFilter", 57, offsetof(WebViewVtbl, AddWebResourceRequestedFilter)},
           {"RemoveWebResourceRequestedFilter", 58, offsetof(WebViewVtbl, RemoveWebResourceRequestedFilter)},
           {"add_WindowCloseRequested", 59, offsetof(WebViewVtbl, add_WindowCloseRequested)},
           {"remove_WindowCloseRequested", 60, offsetof(WebViewVtbl, remove_WindowCloseRequested)},
       }},
      {"ICoreWebView2Settings",
       "E562E4F0-D7FA-43AC-8D71-C05150499F00",
       kIID_Settings,
       sizeof(SettingsVtbl),
       21,
       {
           {"get_IsScriptEnabled", 3, offsetof(SettingsVtbl, get_IsScriptEnabled)},
           {"put_IsScriptEnabled", 4, offsetof(SettingsVtbl, put_IsScriptEnabled)},
           {"get_IsWebMessageEnabled", 5, offsetof(SettingsVtbl, get_IsWebMessageEnabled)},
           {"put_IsWebMessageEnabled", 6, offsetof(SettingsVtbl, put_IsWebMessageEnabled)},
           {"get_AreDefaultScriptDialogsEnabled", 7, offsetof(SettingsVtbl, get_AreDefaultScriptDialogsEnabled)},
           {"put_AreDefaultScriptDialogsEnabled", 8, offsetof(SettingsVtbl, put_AreDefaultScriptDialogsEnabled)},
           {"get_IsStatusBarEnabled", 9, offsetof(SettingsVtbl, get_IsStatusBarEnabled)},
           {"put_IsStatusBarEnabled", 10, offsetof(SettingsVtbl, put_IsStatusBarEnabled)},
           {"get_AreDevToolsEnabled", 11, offsetof(SettingsVtbl, get_AreDevToolsEnabled)},
           {"put_AreDevToolsEnabled", 12, offsetof(SettingsVtbl, put_AreDevToolsEnabled)},
           {"get_AreDefaultContextMenusEnabled", 13, offsetof(SettingsVtbl, get_AreDefaultContextMenusEnabled)},
           {"put_AreDefaultContextMenusEnabled", 14, offsetof(SettingsVtbl, put_AreDefaultContextMenusEnabled)},
           {"get_AreHostObjectsAllowed", 15, offsetof(SettingsVtbl, get_AreHostObjectsAllowed)},
           {"put_AreHostObjectsAllowed", 16, offsetof(SettingsVtbl, put_AreHostObjectsAllowed)},
           {"get_IsZoomControlEnabled", 17, offsetof(SettingsVtbl, get_IsZoomControlEnabled)},
           {"put_IsZoomControlEnabled", 18, offsetof(SettingsVtbl, put_IsZoomControlEnabled)},
           {"get_IsBuiltInErrorPageEnabled", 19, offsetof(SettingsVtbl, get_IsBuiltInErrorPageEnabled)},
           {"put_IsBuiltInErrorPageEnabled", 20, offsetof(SettingsVtbl, put_IsBuiltInErrorPageEnabled)},
       }},
      {"ICoreWebView2WebMessageReceivedEventArgs",
       "0F99A40C-E962-4207-9E92-E3D542EFF849",
       kIID_WebMessageReceivedEventArgs,
       sizeof(WebMessageReceivedEventArgsVtbl),
       6,
       {
           {"get_Source", 3, offsetof(WebMessageReceivedEventArgsVtbl, get_Source)},
           {"get_WebMessageAsJson", 4, offsetof(WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson)},
           {"TryGetWebMessageAsString", 5, offsetof(WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString)},
       }},
      {"ICoreWebView2NavigationStartingEventArgs",
       "5B495469-E119-438A-9B18-7604F25F2E49",
       kIID_NavigationStartingEventArgs,
       sizeof(NavigationStartingEventArgsVtbl),
       10,
       {
           {"get_Uri", 3, offsetof(NavigationStartingEventArgsVtbl, get_Uri)},
           {"get_IsUserInitiated", 4, offsetof(NavigationStartingEventArgsVtbl, get_IsUserInitiated)},
           {"get_IsRedirected", 5, offsetof(NavigationStartingEventArgsVtbl, get_IsRedirected)},
           {"get_RequestHeaders", 6, offsetof(NavigationStartingEventArgsVtbl, get_RequestHeaders)},
           {"get_Cancel", 7, offsetof(NavigationStartingEventArgsVtbl, get_Cancel)},
           {"put_Cancel", 8, offsetof(NavigationStartingEventArgsVtbl, put_Cancel)},
           {"get_NavigationId", 9, offsetof(NavigationStartingEventArgsVtbl, get_NavigationId)},
       }},
      {"ICoreWebView2NewWindowRequestedEventArgs",
       "34ACB11C-FC37-4418-9132-F9C21D1EAFB9",
       kIID_NewWindowRequestedEventArgs,
       sizeof(NewWindowRequestedEventArgsVtbl),
       11,
       {
           {"get_Uri", 3, offsetof(NewWindowRequestedEventArgsVtbl, get_Uri)},
           {"put_NewWindow", 4, offsetof(NewWindowRequestedEventArgsVtbl, put_NewWindow)},
           {"get_NewWindow", 5, offsetof(NewWindowRequestedEventArgsVtbl, get_NewWindow)},
           {"put_Handled", 6, offsetof(NewWindowRequestedEventArgsVtbl, put_Handled)},
           {"get_Handled", 7, offsetof(NewWindowRequestedEventArgsVtbl, get_Handled)},
           {"get_IsUserInitiated", 8, offsetof(NewWindowRequestedEventArgsVtbl, get_IsUserInitiated)},
           {"GetDeferral", 9, offsetof(NewWindowRequestedEventArgsVtbl, GetDeferral)},
           {"get_WindowFeatures", 10, offsetof(NewWindowRequestedEventArgsVtbl, get_WindowFeatures)},
       }},
      {"ICoreWebView2WebResourceRequestedEventArgs",
       "453E667F-12C7-49D4-BE6D-DDBE7956F57A",
       kIID_WebResourceRequestedEventArgs,
       sizeof(WebResourceRequestedEventArgsVtbl),
       8,
       {
           {"get_Request", 3, offsetof(WebResourceRequestedEventArgsVtbl, get_Request)},
           {"get_Response", 4, offsetof(WebResourceRequestedEventArgsVtbl, get_Response)},
           {"put_Response", 5, offsetof(WebResourceRequestedEventArgsVtbl, put_Response)},
           {"GetDeferral", 6, offsetof(WebResourceRequestedEventArgsVtbl, GetDeferral)},
           {"get_ResourceContext", 7, offsetof(WebResourceRequestedEventArgsVtbl, get_ResourceContext)},
       }},
      {"ICoreWebView2WebResourceRequest",
       "97055CD4-512C-4264-8B5F-E3F446CEA6A5",
       kIID_WebResourceRequest,
       sizeof(WebResourceRequestVtbl),
       10,
       {
           {"get_Uri", 3, offsetof(WebResourceRequestVtbl, get_Uri)},
           {"put_Uri", 4, offsetof(WebResourceRequestVtbl, put_Uri)},
           {"get_Method", 5, offsetof(WebResourceRequestVtbl, get_Method)},
           {"put_Method", 6, offsetof(WebResourceRequestVtbl, put_Method)},
           {"get_Content", 7, offsetof(WebResourceRequestVtbl, get_Content)},
           {"put_Content", 8, offsetof(WebResourceRequestVtbl, put_Content)},
           {"get_Headers", 9, offsetof(WebResourceRequestVtbl, get_Headers)},
       }},
      {"ICoreWebView2WebResourceResponse",
       "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9",
       kIID_WebResourceResponse,
       sizeof(WebResourceResponseVtbl),
       10,
       {
           {"get_Content", 3, offsetof(WebResourceResponseVtbl, get_Content)},
           {"put_Content", 4, offsetof(WebResourceResponseVtbl, put_Content)},
           {"get_Headers", 5, offsetof(WebResourceResponseVtbl, get_Headers)},
           {"get_StatusCode", 6, offsetof(WebResourceResponseVtbl, get_StatusCode)},
           {"put_StatusCode", 7, offsetof(WebResourceResponseVtbl, put_StatusCode)},
           {"get_ReasonPhrase", 8, offsetof(WebResourceResponseVtbl, get_ReasonPhrase)},
           {"put_ReasonPhrase", 9, offsetof(WebResourceResponseVtbl, put_ReasonPhrase)},
       }},
      {"ICoreWebView2WebMessageReceivedEventHandler",
       "57213F19-00E6-49FA-8E07-898EA01ECBD2",
       kIID_WebMessageReceivedEventHandler,
       sizeof(WebMessageReceivedEventHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(WebMessageReceivedEventHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2NavigationStartingEventHandler",
       "9ADBE429-F36D-432B-9DDC-F8881FBD76E3",
       kIID_NavigationStartingEventHandler,
       sizeof(NavigationStartingEventHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(NavigationStartingEventHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2NewWindowRequestedEventHandler",
       "D4C185FE-C81C-4989-97AF-2D3FA7AB5651",
       kIID_NewWindowRequestedEventHandler,
       sizeof(NewWindowRequestedEventHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(NewWindowRequestedEventHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2WebResourceRequestedEventHandler",
       "AB00B74C-15F1-4646-80E8-E76341D25D71",
       kIID_WebResourceRequestedEventHandler,
       sizeof(WebResourceRequestedEventHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(WebResourceRequestedEventHandlerVtbl, Invoke)},
       }},
      {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
       "B99369F3-9B11-47B5-BC6F-8E7895FCEA17",
       kIID_AddScriptCompletedHandler,
       sizeof(AddScriptCompletedHandlerVtbl),
       4,
       {
           {"Invoke", 3, offsetof(AddScriptCompletedHandlerVtbl, Invoke)},
       }},
  };
  // The table has static storage, so the reference stays valid after the call and the callers can
  // loop over it without copying the nested vectors.
  return all;
}

// Checks each listed method by multiplying its slot by the pointer size and comparing that with
// the compiler's offset. For Navigate, slot 5 gives 5 * 8 = 40 in a 64-bit build. An extra entry
// declared before it would move it to 48, along with every method after it, so when a run of rows
// fails the first one shows where the drift begins. Two swapped neighbours fail as just two rows.
TEST(WebView2Layout, EveryMethodSitsInItsSlot) {
  // The expectations here do not stop the test at a failure, so one run reports the drifted rows
  // of all the interfaces together.
  for (const auto& i : interfaces()) {
    // Multiplying by sizeof(void*) instead of a fixed 8 keeps the same table valid for 32-bit and
    // 64-bit builds.
    for (const auto& m : i.methods) EXPECT_EQ(m.offset, m.slot * sizeof(void*)) << i.name << "::" << m.method;
    // IUnknown's three come first in every interface.
    EXPECT_EQ(i.methods.front().slot, 3u) << i.name;
  }
}

// Complements the slot test, which looks only at the listed methods: an extra entry declared after
// the last one moves no offset, but it does change the size of the struct.
TEST(WebView2Layout, EveryVtableEndsWithItsLastSlot) {
  // A struct made only of function pointers has no padding, so its size is the entry count times
  // the pointer size. ICoreWebView2 with 61 entries must be 488 bytes in a 64-bit build and 244 in
  // a 32-bit one.
  for (const auto& i : interfaces()) EXPECT_EQ(i.vtable_size, i.slots * sizeof(void*)) << i.name;
}

// Identifiers need their own test because the layout checks cannot notice a wrong one. COM's
// QueryInterface selects an interface by all 128 bits, so a single mistyped digit asks for a
// different interface even when the vtable is declared correctly.
TEST(WebView2Layout, EveryIdentifierMatches) {
  // The left side is a std::string, so this compares the characters and not the pointers.
  for (const auto& i : interfaces()) EXPECT_EQ(text_of(i.declared), i.iid) << i.name;
  // IUnknown has no entry in the table, so its identifier is checked separately. Its digits also
  // exercise the split of Data4 in text_of: C0 is the first byte and has to land in the fourth
  // group, and 46 is the last byte and has to end the text.
  EXPECT_EQ(text_of(kIID_IUnknown), "00000000-0000-0000-C000-000000000046");
}

// These types cross the COM boundary as arguments, where both sides must agree on their size and
// layout. The expected values are plain numbers, not multiples of the pointer size, because they
// are the same in 32-bit and 64-bit builds.
TEST(WebView2Layout, ValueTypesHaveTheirSizes) {
  // An event registration token is one 64-bit integer. The add_ methods write it through a pointer
  // and the matching remove_ methods take it back by value, so a smaller type would let the write
  // run past the caller's variable.
  EXPECT_EQ(sizeof(Token), 8u);
  // Four one-byte channels with no padding, passed by value to put_DefaultBackgroundColor.
  EXPECT_EQ(sizeof(Color), 4u);
  // The size alone would not notice channels in another order, so the positions of the ends are
  // held too: alpha comes first in memory.
  EXPECT_EQ(offsetof(Color, A), 0u);
  // With A at byte 0 and B at byte 3, the struct read as a little-endian integer has A in the
  // lowest byte and B in the highest. It is therefore not interchangeable with a packed 0xAARRGGBB
  // value.
  EXPECT_EQ(offsetof(Color, B), 3u);
  // A C++ enum can be given a narrower or wider underlying type, whereas the interface expects the
  // 32-bit enum of the C declaration.
  EXPECT_EQ(sizeof(MoveFocusReason), 4u);
  // get_ResourceContext writes this value through a pointer, so a type narrower than 32 bits would
  // have the memory next to it overwritten.
  EXPECT_EQ(sizeof(WebResourceContext), 4u);
}

}  // namespace
}  // namespace velorin
