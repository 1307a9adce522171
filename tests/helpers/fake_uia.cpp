// A stand-in for the system's UI Automation client object (CUIAutomation), for the
// Windows tests under wine, which cannot create the real one. It is an in-process COM
// server that the test registers in its own registry hive; it serves one window with a
// text field, a password field, a check box and a button.
//
// Its interfaces are declared here on their own, from the documented interface
// definitions (method slots in their published order), so that a wrong slot in the
// program's declarations shows. Pattern objects are handed out as a separate IUnknown
// whose first method is not the pattern's: only a QueryInterface for the pattern's IID
// reaches the pattern, as COM promises nothing more.
//
// The test reads what happened through the export fake_uia_journal.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- identifiers

constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The one class DllGetClassObject agrees to serve.
constexpr GUID kClsidAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID kIidAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr GUID kIidElement = {0xd22108aa, 0x8ac5, 0x49a5, {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
constexpr GUID kIidTreeWalker = {0x4042c624, 0x389c, 0x4afc, {0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc}};
constexpr GUID kIidCondition = {0x352ffba8, 0x0973, 0x437c, {0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9}};
// The three pattern IIDs are matched in Patterns::QueryInterface, and then by the pattern object
// itself.
constexpr GUID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
constexpr GUID kIidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr GUID kIidTogglePattern = {0x94cf8058, 0x9b8d, 0x4ab9, {0x8b, 0xfd, 0x4c, 0xd0, 0xa3, 0x3c, 0x8c, 0x70}};

// A control carries one of these in its pattern field, and GetCurrentPattern compares the
// requested id with it.
constexpr int kInvokePattern = 10000, kValuePattern = 10002, kTogglePattern = 10015;
// The properties GetCurrentPropertyValue knows; kIsPassword is also the one property FindFirst can
// search by.
constexpr int kBoundingRectangle = 30001, kControlType = 30003, kName = 30005, kIsPassword = 30019,
              kIsOffscreen = 30022, kIsValuePatternAvailable = 30043, kValueValue = 30045, kValueIsReadOnly = 30046;
constexpr long kButton = 50000, kCheckBox = 50002, kEdit = 50004, kWindow = 50032;
// Bit flags: FindFirst accepts a scope holding either bit, so 2, 4 and 6 search while 1 finds
// nothing.
constexpr int kTreeScopeChildren = 2, kTreeScopeDescendants = 4;

// ---------------------------------------------------------------- journal

std::mutex g_mutex;
// Lines in the order they were recorded, emptied by each fake_uia_journal call.
std::vector<std::string> g_journal;  // guarded
// Global so that the pointer fake_uia_journal returns stays good after the call ends.
std::string g_text;                  // guarded: the last text handed out
// Live objects built on Object, read by DllCanUnloadNow. The static factory is not among them.
std::atomic<long> g_objects{0};

// Locks g_mutex itself, so a caller must not hold it. Some callers hold g_tree_mutex; the order is
// therefore tree first, journal second, and taking them the other way round could deadlock.
void record(const std::string& line) {
  std::lock_guard lock(g_mutex);
  g_journal.push_back(line);
}

std::string narrow(const wchar_t* text, UINT length) {
  // Asks for the size first, then converts. The length is given, so no terminator is counted: the
  // three characters of "Clé" give 4 bytes. For an empty text the call returns 0 and the result is
  // an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

// COM objects go through Release(), never through a pointer to their interface.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// ---------------------------------------------------------------- reference counting

template <typename Interface>
class Object : public Interface {
 public:
  Object() { ++g_objects; }
  // Virtual so that "delete this" in Release reaches the final class. It is declared here and not
  // in the interfaces because there it would take a slot and shift the COM methods after it; here
  // it comes after the inherited ones.
  virtual ~Object() { --g_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Each object has a single interface, so the same pointer serves for IUnknown and for the IID
    // the derived class accepts. The out pointer is already null by now, which is what a refused
    // caller must find.
    if (IsEqualGUID(iid, kIidUnknown) || answers(iid)) {
      *out = static_cast<Interface*>(this);
      // The reference handed out belongs to the caller, who gives it back with Release.
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone after the delete. The decrement is
    // atomic, so just one thread can see 0 and destroy the object.
    const long left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  // Names the IID of the derived class's own interface; IUnknown has been dealt with before this
  // is asked.
  virtual bool answers(REFIID iid) const = 0;

 private:
  // Starts at 1: whoever creates the object owns that first reference. A method can therefore
  // store a new object in its out parameter without AddRef, but code that creates one and then
  // calls QueryInterface must also Release it, as CreateInstance does.
  std::atomic<long> count_{1};
};

// ---------------------------------------------------------------- the interfaces, slot by slot

struct Element;
// Adds no methods: FindFirst reads a condition by casting it to PropertyCondition.
struct Condition : IUnknown {};

// The order of declarations is the binary contract. IUnknown fills slots 0 to 2, so
// GetParentElement is slot 3, GetFirstChildElement 4 and GetNextSiblingElement 6. Methods that are
// not served still have to be declared to hold their place.
struct TreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(Element*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(Element*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(Element*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(Element*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(Element*, Element**) = 0;
};

// Slots 3 (SetFocus) to 16 (GetCurrentPattern). The list ends at the last method served here; what
// follows in the table are the virtual functions of Object, so a later method of the real
// interface must not be called on these elements.
struct Element : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, Condition*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int, Condition*, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, Condition*, IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, Condition*, IUnknown*, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int, REFIID, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(int, REFIID, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(int pattern, IUnknown**) = 0;
};

// Slots 3 to 23, ending at CreatePropertyCondition. Removing or swapping an entry would send the
// program's calls to a neighbouring method.
struct Automation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(Element*, Element*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUnknown*, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(Condition*, TreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(TreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(TreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(TreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(Condition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(Condition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(Condition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(Condition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(Condition**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value, Condition**) = 0;
};

// SetValue is slot 3, the first after IUnknown, as are Invoke and Toggle in the next two
// interfaces.
struct ValuePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR*) = 0;
};
struct InvokePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct TogglePattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentToggleState(int*) = 0;
};

// What GetCurrentPattern hands out: its first method is no pattern's.
struct PatternHolder : IUnknown {
  // Sits in slot 3, where the real patterns have SetValue, Invoke or Toggle. A program that merely
  // casts the holder to a pattern lands here and leaves a line in the journal.
  virtual HRESULT STDMETHODCALLTYPE NotAPatternMethod() = 0;
};

// ---------------------------------------------------------------- the window's controls

struct Control {
  // Points to a literal that is never changed, so it can be read without the lock.
  const wchar_t* name;
  long type;
  bool password;
  int pattern;  // 0: none
  // The only field that changes after start-up; read and written under g_tree_mutex.
  std::wstring value;
  int offset;   // from the window's top, pixels
};

// Guards the controls' values and g_frame. The other fields and the size of the list stay fixed,
// which is why names, patterns and password flags are read elsewhere without it.
std::mutex g_tree_mutex;
// The position in this list is the index that nodes and pattern objects keep, and also the sibling
// order of the tree walker. Inserting an entry moves the ones after it.
std::vector<Control> g_controls = {
    {L"Identifiant", kEdit, false, kValuePattern, L"", 40},
    {L"Clé", kEdit, true, kValuePattern, L"hunter2", 80},
    {L"J'accepte", kCheckBox, false, kTogglePattern, L"", 120},
    {L"Envoyer", kButton, false, kInvokePattern, L"", 160},
};
// Used until ElementFromHandle reads a real window's frame: 420 wide and 260 high.
RECT g_frame{100, 100, 520, 360};

// Takes no lock, because SetValue calls it while holding g_tree_mutex, which a thread must not
// lock twice. The index must be a control's: -1, the window, would fall outside the list.
std::string name_of(int index) {
  const wchar_t* name = g_controls[static_cast<std::size_t>(index)].name;
  return narrow(name, static_cast<UINT>(wcslen(name)));
}

// The separate object that stands between an element and its pattern. It needs its own
// QueryInterface because the one in Object can only return the object itself, while here a pattern
// IID has to produce another object.
class Patterns final : public Object<PatternHolder> {
 public:
  explicit Patterns(int index) : index_(index) {}
  // Defined further down, after the pattern classes it creates.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE NotAPatternMethod() override {
    record("a pattern used without QueryInterface");
    return E_UNEXPECTED;
  }

 protected:
  // Present because the base declares it pure; the overriding QueryInterface does not consult it.
  bool answers(REFIID) const override { return false; }

 private:
  int index_;
};

// Holds an index and no text of its own, so two of these for one control change the same entry,
// and a later property read sees the new value.
class ValueObject final : public Object<ValuePattern> {
 public:
  explicit ValueObject(int index) : index_(index) {}
  HRESULT STDMETHODCALLTYPE SetValue(BSTR value) override {
    // A null BSTR counts as the empty string. The length comes from SysStringLen, so a text with a
    // zero character inside is kept whole.
    const std::wstring text = value == nullptr ? L"" : std::wstring(value, SysStringLen(value));
    // Held until the line is recorded, so value lines appear in the journal in the order the
    // values were stored.
    std::lock_guard lock(g_tree_mutex);
    g_controls[static_cast<std::size_t>(index_)].value = text;
    // Setting "abc" in the first field gives "value Identifiant=abc".
    record("value " + name_of(index_) + "=" + narrow(text.data(), static_cast<UINT>(text.size())));
    return S_OK;
  }
  // The value is read through the element's kValueValue property instead.
  HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR*) override { return E_NOTIMPL; }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidValuePattern); }

 private:
  int index_;
};

// Pressing has no effect on the tree; its one trace is a line such as "invoke Envoyer".
class InvokeObject final : public Object<InvokePattern> {
 public:
  explicit InvokeObject(int index) : index_(index) {}
  HRESULT STDMETHODCALLTYPE Invoke() override {
    record("invoke " + name_of(index_));
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidInvokePattern); }

 private:
  int index_;
};

// Keeps no checked state: toggling twice records two equal lines, and the state cannot be asked
// for.
class ToggleObject final : public Object<TogglePattern> {
 public:
  explicit ToggleObject(int index) : index_(index) {}
  HRESULT STDMETHODCALLTYPE Toggle() override {
    record("toggle " + name_of(index_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentToggleState(int*) override { return E_NOTIMPL; }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidTogglePattern); }

 private:
  int index_;
};

HRESULT STDMETHODCALLTYPE Patterns::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The IID must belong to the pattern of this very control. For "Envoyer", an invoke control, the
  // invoke IID gives an InvokeObject, while the toggle IID ends in E_NOINTERFACE.
  const int pattern = g_controls[static_cast<std::size_t>(index_)].pattern;
  if (IsEqualGUID(iid, kIidUnknown)) {
    *out = static_cast<IUnknown*>(this);
    // Only this branch adds a reference, since it hands out the holder itself. The pattern
    // branches return new objects whose count is already 1; an AddRef there would keep them alive
    // for good.
    AddRef();
  } else if (pattern == kValuePattern && IsEqualGUID(iid, kIidValuePattern)) {
    *out = static_cast<ValuePattern*>(new ValueObject(index_));
  } else if (pattern == kInvokePattern && IsEqualGUID(iid, kIidInvokePattern)) {
    *out = static_cast<InvokePattern*>(new InvokeObject(index_));
  } else if (pattern == kTogglePattern && IsEqualGUID(iid, kIidTogglePattern)) {
    *out = static_cast<TogglePattern*>(new ToggleObject(index_));
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

// FindFirst casts to this class and reads the two fields directly, so a condition passed to it
// must have come from CreatePropertyCondition of this server.
class PropertyCondition final : public Object<Condition> {
 public:
  PropertyCondition(int which, bool value) : property(which), wanted(value) {}
  int property;
  bool wanted;

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidCondition); }
};

void set_bool(VARIANT* out, bool value) {
  out->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the C++ value cannot simply be assigned.
  out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// index -1 is the window itself.
class Node final : public Object<Element> {
 public:
  explicit Node(int at) : index(at) {}
  // Fixed for the node's life, so it is read without a lock. Each request creates a new Node: two
  // different pointers can stand for the same control, and comparing pointers does not tell.
  const int index;

  HRESULT STDMETHODCALLTYPE SetFocus() override {
    // Focusing the window succeeds without a line, as name_of cannot take -1.
    if (index >= 0) record("focus " + name_of(index));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFirst(int scope, Condition* condition, Element** found) override {
    if (found == nullptr) return E_POINTER;
    *found = nullptr;
    auto* wanted = static_cast<PropertyCondition*>(condition);
    // Only the window has anything below it. A search from a control, without a condition or with
    // another scope is answered like one that matches nothing: S_OK and a null element.
    if (index != -1 || wanted == nullptr || (scope & (kTreeScopeChildren | kTreeScopeDescendants)) == 0) return S_OK;
    for (std::size_t i = 0; i < g_controls.size(); ++i) {
      // The first match in list order wins: wanting true finds "Clé" at index 1, wanting false
      // finds "Identifiant" at index 0. A condition on any other property matches nothing.
      if (wanted->property == kIsPassword && g_controls[i].password == wanted->wanted) {
        *found = new Node(static_cast<int>(i));
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindAll(int, Condition*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, Condition*, IUnknown*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, Condition*, IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUnknown*, Element**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // Sets VT_EMPTY first, so the paths that return without a value still leave a valid VARIANT.
    VariantInit(out);
    // Covers the value and the frame, both of which other calls may change. SetValue takes the
    // same lock.
    std::lock_guard lock(g_tree_mutex);
    // Null stands for the window in the cases below.
    const Control* control = index >= 0 ? &g_controls[static_cast<std::size_t>(index)] : nullptr;
    switch (property) {
      case kName:
        out->vt = VT_BSTR;
        // The string is a fresh copy that passes to the caller, who frees it with VariantClear.
        out->bstrVal = SysAllocString(control != nullptr ? control->name : L"Formulaire");
        return S_OK;
      case kControlType:
        out->vt = VT_I4;
        out->lVal = control != nullptr ? control->type : kWindow;
        return S_OK;
      case kIsPassword:
        set_bool(out, control != nullptr && control->password);
        return S_OK;
      case kIsOffscreen:
        set_bool(out, false);
        return S_OK;
      case kIsValuePatternAvailable:
        set_bool(out, control != nullptr && control->pattern == kValuePattern);
        return S_OK;
      case kValueIsReadOnly:
        set_bool(out, false);
        return S_OK;
      case kValueValue:
        // The window, the check box and the button have no value: the answer is S_OK with
        // VT_EMPTY, not an error.
        if (control == nullptr || control->pattern != kValuePattern) return S_OK;
        // The read still succeeds; the line is what lets a test notice it.
        if (control->password) record("a password was read");
        out->vt = VT_BSTR;
        // Copies by length, like SetValue. An empty field gives an empty string, which differs
        // from the VT_EMPTY of a control without a value.
        out->bstrVal = SysAllocStringLen(control->value.data(), static_cast<UINT>(control->value.size()));
        return S_OK;
      case kBoundingRectangle: {
        const double left = g_frame.left + 20.0;
        const double top = g_frame.top + (control != nullptr ? control->offset : 0);
        // Left, top, width and height, not right and bottom. With the starting frame, "Clé"
        // (offset 80) gives 120, 180, 200, 28 and the window gives 100, 100, 420, 260.
        const double values[4] = {control != nullptr ? left : double(g_frame.left), top,
                                  control != nullptr ? 200.0 : double(g_frame.right - g_frame.left),
                                  control != nullptr ? 28.0 : double(g_frame.bottom - g_frame.top)};
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
        // Each double is copied into the array, so the local values may go out of scope. The cast
        // is needed because the parameter is a plain void pointer.
        for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(array, &i, const_cast<double*>(&values[i]));
        out->vt = VT_ARRAY | VT_R8;
        // The array now belongs to the VARIANT, and the caller's VariantClear destroys it.
        out->parray = array;
        return S_OK;
      }
      default:
        return S_OK;  // VT_EMPTY: not supported, as the real service answers
    }
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** out) override {
    IUnknown* holder = nullptr;
    // A pattern the element does not have is reported as S_OK with a null pointer, the same answer
    // GetCurrentPattern gives.
    if (FAILED(GetCurrentPattern(pattern, &holder)) || holder == nullptr) {
      if (out != nullptr) *out = nullptr;
      return S_OK;
    }
    const HRESULT hr = holder->QueryInterface(iid, out);
    // Ends the holder, whose only reference was this one. The pattern object just obtained carries
    // its own count and index and does not depend on it.
    holder->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetCachedPatternAs(int, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPattern(int pattern, IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The index is tested first because the window's -1 must not reach the list.
    if (index < 0 || g_controls[static_cast<std::size_t>(index)].pattern != pattern) return S_OK;
    *out = static_cast<PatternHolder*>(new Patterns(index));
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidElement); }
};

// Walks a tree of two levels: from the window to control 0, then through the siblings 1, 2 and 3,
// then null. Elements passed in are cast to Node, so they must come from this server.
class Walker final : public Object<TreeWalker> {
 public:
  HRESULT STDMETHODCALLTYPE GetParentElement(Element*, Element**) override { return E_NOTIMPL; }
  // A control has no children and gets a null pointer with S_OK, which ends a program's descent.
  HRESULT STDMETHODCALLTYPE GetFirstChildElement(Element* element, Element** first) override {
    if (first == nullptr) return E_POINTER;
    *first = static_cast<Node*>(element)->index == -1 ? new Node(0) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLastChildElement(Element*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNextSiblingElement(Element* element, Element** next) override {
    if (next == nullptr) return E_POINTER;
    // With four controls, index 2 leads to 3, and 3 leads to null. The window has no siblings, so
    // -1 gives null and not control 0.
    const int index = static_cast<Node*>(element)->index;
    *next = index >= 0 && index + 1 < static_cast<int>(g_controls.size()) ? new Node(index + 1) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(Element*, Element**) override { return E_NOTIMPL; }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidTreeWalker); }
};

// The entry point to the rest: ElementFromHandle gives the window's node, get_ControlViewWalker
// the way through its controls, CreatePropertyCondition the filter for FindFirst. The other
// methods return E_NOTIMPL.
class Service final : public Object<Automation> {
 public:
  HRESULT STDMETHODCALLTYPE CompareElements(Element*, Element*, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY*, SAFEARRAY*, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRootElement(Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, Element** element) override {
    if (element == nullptr) return E_POINTER;
    RECT frame{};
    // When the rectangle cannot be read, the previous frame stays and an element is still
    // returned.
    if (GetWindowRect(window, &frame)) {
      std::lock_guard lock(g_tree_mutex);
      // The frame is shared by all nodes, so the window asked for last also places nodes that were
      // created earlier.
      g_frame = frame;
    }
    *element = new Node(-1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFocusedElement(Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUnknown*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, IUnknown*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, IUnknown*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUnknown*, Element**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTreeWalker(Condition*, TreeWalker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ControlViewWalker(TreeWalker** walker) override {
    if (walker == nullptr) return E_POINTER;
    *walker = new Walker();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentViewWalker(TreeWalker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RawViewWalker(TreeWalker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RawViewCondition(Condition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ControlViewCondition(Condition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ContentViewCondition(Condition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTrueCondition(Condition**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateFalseCondition(Condition**) override { return E_NOTIMPL; }
  // The value arrives by copy and is only read. Anything but a VT_BOOL counts as false, and any
  // boolVal other than VARIANT_FALSE counts as true.
  HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value, Condition** condition) override {
    if (condition == nullptr) return E_POINTER;
    *condition = new PropertyCondition(property, value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE);
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override { return IsEqualGUID(iid, kIidAutomation); }
};

// Not built on Object, since it is a static that must never be deleted: AddRef and Release return
// fixed numbers and count nothing. It therefore does not hold back DllCanUnloadNow either.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, kIidUnknown) && !IsEqualGUID(iid, kIidClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // Recorded before the interface is asked for, so the line appears even if the IID is then
    // refused.
    record("created");
    auto* service = new Service();
    const HRESULT hr = service->QueryInterface(iid, out);
    // Gives up the creator's reference. After a successful query the caller's remains; after a
    // refused one the count falls to 0 and the service deletes itself.
    service->Release();
    return hr;
  }
  // Accepted without effect: whether the library may unload depends on g_objects alone.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  // The class is checked here and the interface by the factory, which accepts only IUnknown and
  // IClassFactory.
  if (!IsEqualGUID(clsid, kClsidAutomation)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// One element, walker or pattern object not yet released is enough to answer S_FALSE.
extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return g_objects.load() == 0 ? S_OK : S_FALSE; }

// Every line recorded since the last call, joined by '\n'; valid until the next call.
extern "C" __declspec(dllexport) const char* fake_uia_journal() {
  // Held over reading and emptying, so a line recorded meanwhile on another thread waits and goes
  // into the next answer.
  std::lock_guard lock(g_mutex);
  g_text.clear();
  // Each line gets its own line end, the last one too: two events give "created\ninvoke
  // Envoyer\n", and an empty journal gives "".
  for (const auto& line : g_journal) g_text += line + "\n";
  g_journal.clear();
  return g_text.c_str();
}
