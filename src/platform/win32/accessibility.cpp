// The controls of the window in front through UI Automation (COM, in-process client).
// mingw-w64 ships the identifiers of UI Automation but not its client interfaces, so the
// few interfaces used here are declared below, method slots in their published order.
#include "platform/accessibility.h"

#include <windows.h>
#include <dwmapi.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <string>
#include <utility>

#include "platform/win32/wide.h"

namespace platform::accessibility {
// The interfaces have external linkage on purpose: GCC takes a class of an unnamed
// namespace that nothing in this file implements for one that no object can have, and
// then drops (or breaks) every call through it at -O3.
namespace client {

// ---- the client interfaces (only the slots that are called carry a real signature)
// COM objects are released through Release(), never deleted: no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct UiaElement;
// Opaque here: a condition is only handed from CreatePropertyCondition to FindFirst, so no slot
// beyond IUnknown's needs declaring.
struct UiaCondition : IUnknown {};

// Calls go by slot position, so the parent and last-child methods must stay although nothing calls
// them: without them the first-child and next-sibling calls would land on the wrong functions.
// Slots after the last one used can be left out.
struct UiaTreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(UiaElement*, UiaElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(UiaElement* element, UiaElement** first) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(UiaElement*, UiaElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(UiaElement* element, UiaElement** next) = 0;
};

// Names ending in an underscore only hold a slot; their empty parameter lists are not the real
// ones, so they must not be called as declared. Removing or reordering one shifts every later
// call: GetCurrentPattern works only as the fourteenth method after IUnknown's three.
struct UiaElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, UiaCondition* condition, UiaElement** found) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll_() = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID property, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs_() = 0;
  // An unsupported pattern can come back as success with a null object, so pattern_of tests both
  // the result and the pointer.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID pattern, IUnknown** object) = 0;
};

// As in UiaElement, the underscored methods are placeholders. To start using one, give it its full
// published signature and leave it where it stands.
struct UiaAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement_() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, UiaElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(UiaTreeWalker** walker) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition_() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition_() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(PROPERTYID property, VARIANT value,
                                                            UiaCondition** condition) = 0;
};

// The pattern objects: the first method after IUnknown is the one each pattern is used for.
struct UiaValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
};
struct UiaInvokePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct UiaTogglePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
};
struct UiaSelectionItemPattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
};
// Here the method used is in the second slot; Select_ keeps the first one occupied so that
// DoDefaultAction is reached.
struct UiaLegacyPattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Select_(long) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoDefaultAction() = 0;
};

#pragma GCC diagnostic pop

}  // namespace client

namespace {
using namespace client;

constexpr GUID kClsidAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// Must name the interface whose slot order UiaAutomation declares: CoCreateInstance writes its
// result straight into a pointer of that type.
constexpr GUID kIidAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// Descendants at any depth, without the element the search starts from.
constexpr int kTreeScopeDescendants = 4;
// The pattern interfaces, asked of the object GetCurrentPattern gives (COM promises
// nothing about that object's own first methods).
constexpr GUID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
constexpr GUID kIidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr GUID kIidTogglePattern = {0x94cf8058, 0x9b8d, 0x4ab9, {0x8b, 0xfd, 0x4c, 0xd0, 0xa3, 0x3c, 0x8c, 0x70}};
constexpr GUID kIidSelectionItemPattern = {0xa8efa66a, 0x0fda, 0x421a, {0x91, 0x94, 0x38, 0x02, 0x1f, 0x35, 0x78, 0xea}};
constexpr GUID kIidLegacyPattern = {0x828055ad, 0x355b, 0x4435, {0x86, 0xd5, 0x3b, 0x51, 0xc1, 0x4a, 0x9b, 0x1b}};

// ---- control types with a role word
constexpr long kButton = 50000, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004, kHyperlink = 50005,
               kMenuItem = 50011, kRadioButton = 50013, kSpinner = 50016, kTabItem = 50019, kSplitButton = 50031;

// Owns one reference to a COM object, or none when null. Declaring the copy constructor suppresses
// the implicit move, so std::move on a Com still copies: the count goes up, then drops again when
// the source is destroyed.
template <typename T>
class Com {
 public:
  Com() = default;
  // Takes over a reference the caller already holds; no AddRef, so the caller must not release it
  // as well.
  explicit Com(T* p) : p_(p) {}
  ~Com() { reset(); }
  Com(const Com& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  // The by-value parameter has already taken its own reference. After the swap it carries the old
  // pointer and releases it on return, which also makes self-assignment harmless.
  Com& operator=(Com other) {
    std::swap(p_, other.p_);
    return *this;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // For calls that return an object through a pointer argument. The old reference is dropped
  // first, since the callee overwrites the pointer without releasing it; the new one arrives
  // already counted and is adopted as it is.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The cast keeps the bit pattern: E_FAIL, negative as an HRESULT, becomes 0x80004005.
std::string system_text(HRESULT hr) { return win32::error_text(static_cast<unsigned long>(hr)); }

// The element's pattern as its interface, or nothing when it offers none.
template <typename Pattern>
Com<Pattern> pattern_of(UiaElement* element, PATTERNID id, const GUID& iid) {
  // Two references are involved: the generic object is released on return, while QueryInterface
  // gives the typed pattern one of its own. Every failure ends in a null pattern, which press()
  // takes as "try the next one".
  Com<IUnknown> object;
  Com<Pattern> pattern;
  if (FAILED(element->GetCurrentPattern(id, object.out())) || !object) return pattern;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(pattern.out())))) pattern.reset();
  return pattern;
}

// Frees whatever a property call stored in the VARIANT, such as a string or an array, on every
// return path. Copying is deleted because two bitwise copies would free the same contents twice.
class Variant {
 public:
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT v;
};

// The fallback covers both a failed call and a value that is not a boolean, so each caller picks
// the answer that suits an unknown property. VARIANT_TRUE is -1, hence the comparison with
// VARIANT_FALSE.
bool property_bool(UiaElement* element, PROPERTYID property, bool if_unknown) {
  Variant value;
  if (FAILED(element->GetCurrentPropertyValue(property, &value.v)) || value.v.vt != VT_BOOL) return if_unknown;
  return value.v.boolVal != VARIANT_FALSE;
}

std::string property_text(UiaElement* element, PROPERTYID property) {
  Variant value;
  if (FAILED(element->GetCurrentPropertyValue(property, &value.v)) || value.v.vt != VT_BSTR || value.v.bstrVal == nullptr)
    return "";
  // The length comes from the BSTR itself, so text after an embedded null character is kept.
  return win32::narrow(std::wstring_view(value.v.bstrVal, SysStringLen(value.v.bstrVal)));
}

// One element of the tree. It shares the walker and the automation object with its children by
// reference count, so a node stays usable after the session that made it has returned or its
// parent is gone.
class UiaNode final : public Node {
 public:
  UiaNode(Com<UiaElement> element, Com<UiaTreeWalker> walker, Com<UiaAutomation> automation)
      : element_(std::move(element)), walker_(std::move(walker)), automation_(std::move(automation)) {}

  std::vector<std::unique_ptr<Node>> children() override {
    std::vector<std::unique_ptr<Node>> out;
    Com<UiaElement> child;
    if (FAILED(walker_->GetFirstChildElement(element_.get(), child.out()))) return out;
    // The walker reports the end as a null sibling, which ends the loop. The sibling is fetched
    // before the child is stored, but its failure is checked afterwards, so a child already
    // reached is still returned: if the step after the third child fails, the result holds three.
    while (child) {
      Com<UiaElement> next;
      const HRESULT hr = walker_->GetNextSiblingElement(child.get(), next.out());
      out.push_back(std::make_unique<UiaNode>(child, walker_, automation_));
      if (FAILED(hr)) break;
      child = next;
    }
    return out;
  }

  // An element that does not report the property counts as on screen.
  bool on_screen() override { return !property_bool(element_.get(), UIA_IsOffscreenPropertyId, false); }
  std::string name() override { return property_text(element_.get(), UIA_NamePropertyId); }
  bool is_password() override { return property_bool(element_.get(), UIA_IsPasswordPropertyId, false); }

  ControlKind kind() override {
    Variant value;
    if (FAILED(element_->GetCurrentPropertyValue(UIA_ControlTypePropertyId, &value.v)) || value.v.vt != VT_I4)
      return ControlKind::other;
    // Several control types share one kind: a split button is a button, and combo boxes and
    // spinners are fields like plain edits. Types without a case become other.
    switch (value.v.lVal) {
      case kButton:
      case kSplitButton:
        return ControlKind::button;
      case kCheckBox:
        return ControlKind::check_box;
      case kComboBox:
      case kEdit:
      case kSpinner:
        return ControlKind::field;
      case kHyperlink:
        return ControlKind::link;
      case kMenuItem:
        return ControlKind::menu_item;
      case kRadioButton:
        return ControlKind::radio_button;
      case kTabItem:
        return ControlKind::tab;
      default:
        return ControlKind::other;
    }
  }

  ScreenRect bounds() override {
    // left, top, width, height as four doubles
    Variant value;
    if (FAILED(element_->GetCurrentPropertyValue(UIA_BoundingRectanglePropertyId, &value.v)) ||
        value.v.vt != (VT_ARRAY | VT_R8) || value.v.parray == nullptr)
      return {};
    double* data = nullptr;
    if (FAILED(SafeArrayAccessData(value.v.parray, reinterpret_cast<void**>(&data)))) return {};
    ScreenRect rect;
    LONG low = 0;
    LONG high = -1;
    SafeArrayGetLBound(value.v.parray, 1, &low);
    SafeArrayGetUBound(value.v.parray, 1, &high);
    // Bounds are inclusive, so 0 to 3 means four values; the initial 0 and -1 give a count of zero
    // if the bounds cannot be read, leaving the default rectangle. Width and height become right
    // and bottom: {10, 20, 300, 40} gives {10, 20, 310, 60}.
    if (high - low + 1 >= 4) rect = ScreenRect{data[0], data[1], data[0] + data[2], data[1] + data[3]};
    // Must come before the Variant is destroyed: an array still locked by SafeArrayAccessData
    // cannot be freed.
    SafeArrayUnaccessData(value.v.parray);
    return rect;
  }

  std::optional<FieldState> field() override {
    // Has to stay ahead of the value query below, so that a password's text is not even requested.
    if (is_password()) return std::nullopt;  // never read a secret
    if (!property_bool(element_.get(), UIA_IsValuePatternAvailablePropertyId, false)) return std::nullopt;
    // A field that does not say whether it is read-only is reported as read-only.
    return FieldState{property_text(element_.get(), UIA_ValueValuePropertyId),
                      property_bool(element_.get(), UIA_ValueIsReadOnlyPropertyId, true)};
  }

  void focus() override { element_->SetFocus(); }

  bool set_value(const std::string& text) override {
    const auto pattern = pattern_of<UiaValuePattern>(element_.get(), UIA_ValuePatternId, kIidValuePattern);
    if (!pattern) return false;
    const std::wstring wide = win32::widen(text);
    // A null BSTR stands for the empty string, so clearing a field needs no allocation;
    // SysFreeString accepts null too. The string remains this method's to free after SetValue.
    BSTR value = wide.empty() ? nullptr : SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    const HRESULT hr = pattern->SetValue(value);
    SysFreeString(value);
    return SUCCEEDED(hr);
  }

  // The first pattern the element offers decides the outcome; a failed call is returned as a
  // failure and no later pattern is tried, so one press never triggers two actions. False means
  // that none of the four is offered. The legacy default action comes last, as the most general.
  util::Result<bool> press() override {
    const auto outcome = [](HRESULT hr) -> util::Result<bool> {
      if (FAILED(hr)) return util::fail(system_text(hr));
      return true;
    };
    UiaElement* element = element_.get();
    if (auto p = pattern_of<UiaInvokePattern>(element, UIA_InvokePatternId, kIidInvokePattern)) return outcome(p->Invoke());
    if (auto p = pattern_of<UiaTogglePattern>(element, UIA_TogglePatternId, kIidTogglePattern)) return outcome(p->Toggle());
    if (auto p = pattern_of<UiaSelectionItemPattern>(element, UIA_SelectionItemPatternId, kIidSelectionItemPattern))
      return outcome(p->Select());
    if (auto p = pattern_of<UiaLegacyPattern>(element, UIA_LegacyIAccessiblePatternId, kIidLegacyPattern))
      return outcome(p->DoDefaultAction());
    return false;
  }

  // Lets FindFirst search the whole subtree in one call instead of walking it through children().
  // A failed search, no match or an unknown off-screen state all give false.
  bool visible_password_below() override {
    Variant yes;
    yes.v.vt = VT_BOOL;
    yes.v.boolVal = VARIANT_TRUE;
    Com<UiaCondition> condition;
    if (FAILED(automation_->CreatePropertyCondition(UIA_IsPasswordPropertyId, yes.v, condition.out())) || !condition)
      return false;
    Com<UiaElement> found;
    if (FAILED(element_->FindFirst(kTreeScopeDescendants, condition.get(), found.out())) || !found) return false;
    return !property_bool(found.get(), UIA_IsOffscreenPropertyId, true);
  }

 private:
  Com<UiaElement> element_;
  Com<UiaTreeWalker> walker_;
  Com<UiaAutomation> automation_;
};

// A fresh automation object for each session (no per-thread cache: objects with
// destructors in thread-local storage are not reliably torn down at thread exit here).
util::Result<Com<UiaAutomation>> create_automation() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // already initialised is fine
  Com<UiaAutomation> automation;
  const HRESULT hr = CoCreateInstance(kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidAutomation,
                                      reinterpret_cast<void**>(automation.out()));
  // A call that succeeds but yields no object has no error code of its own, so E_NOINTERFACE
  // supplies the text.
  if (FAILED(hr) || !automation) return util::fail(system_text(FAILED(hr) ? hr : E_NOINTERFACE));
  return automation;
}

}  // namespace

// Only tests that automation can be created; the object is released again on return, and
// foreground() makes its own.
util::Status connect() {
  auto automation = create_automation();
  if (!automation) return std::move(automation).failure();
  return {};
}

// Has three outcomes: a failure when automation or the window's element is unavailable, success
// with an empty optional when there is no window, and otherwise the window with its root node. A
// given window is the numeric value of its handle and replaces the query for the one in front.
util::Result<std::optional<ForegroundWindow>> foreground(std::optional<std::uintptr_t> window) {
  auto created = create_automation();
  if (!created) return std::move(created).failure();
  Com<UiaAutomation> automation = *created;
  HWND hwnd = window ? reinterpret_cast<HWND>(*window) : GetForegroundWindow();
  if (hwnd == nullptr) return std::optional<ForegroundWindow>{};
  Com<UiaElement> root;
  HRESULT hr = automation->ElementFromHandle(hwnd, root.out());
  if (FAILED(hr) || !root) return util::fail(system_text(FAILED(hr) ? hr : E_FAIL));
  Com<UiaTreeWalker> walker;
  // This walker defines the tree that children() follows at every depth: the control view, which
  // leaves out elements that are not controls.
  hr = automation->get_ControlViewWalker(walker.out());
  if (FAILED(hr) || !walker) return util::fail(system_text(FAILED(hr) ? hr : E_FAIL));

  ForegroundWindow found;
  found.identity = std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
  RECT frame{};
  // The extended frame leaves out the invisible resize borders, which GetWindowRect, used only
  // when the first call fails, includes.
  if (FAILED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) GetWindowRect(hwnd, &frame);
  found.frame = ScreenRect{static_cast<double>(frame.left), static_cast<double>(frame.top),
                            static_cast<double>(frame.right), static_cast<double>(frame.bottom)};
  const UINT dpi = GetDpiForWindow(hwnd);
  // A failed query gives 0, which counts as 96 and so as scale 1; 144 gives 1.5.
  found.scale = (dpi < 97 ? 96.0 : static_cast<double>(dpi)) / 96.0;
  wchar_t title[512] = {};
  // Longer titles are cut to 511 characters plus the terminator. An empty title and a failed call
  // both return 0 and give an empty string.
  const int length = GetWindowTextW(hwnd, title, 512);
  found.title = win32::narrow(std::wstring_view(title, length > 0 ? static_cast<std::size_t>(length) : 0));
  found.root = std::make_unique<UiaNode>(root, walker, automation);
  return std::optional<ForegroundWindow>(std::move(found));
}

}  // namespace platform::accessibility
