/*
 * Answers a request for a window's accessible object with a wrapper around the one the system
 * makes. ServeAccessible creates the system's object, hands it to a ModelAccessible and turns that
 * into the message's result. The wrapper answers for role and name itself and adds the selection
 * bits to a list item's state; its other accessibility calls are passed on. It works from a copy
 * of the model's values taken when it is made, so later changes show only in an object made for a
 * later request. Lifetime is by COM reference counts, and the wrapper owns one reference to the
 * system's object.
 */
#include "view/win32/Win32Accessible.h"

#include <oleacc.h>

#include <string>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

// From the interface's own declaration: oleacc's import library also names an
// IID_IAccessible, which is not the identifier itself but its import slot.
const IID kAccessible = __uuidof(IAccessible);

// A COM object ends through Release, never through a pointer to its interface:
// the interface's destructor need not be virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The system's accessible object of a window, with the role, the name and the
// selection the model gives; everything else (place, focus, parent, the
// window's enabled state) is the system's own answer.
class ModelAccessible final : public IAccessible {
 public:
  // Takes over the caller's reference to the system's object: there is no AddRef here, and the
  // destructor releases it. The caller must not release it again.
  ModelAccessible(IAccessible* standard, const TAccessible& read)
      : Standard_(standard), Read_(read), Name_(WideFromUtf8(read.Name)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The three interfaces form one line of inheritance, so the same pointer serves all of them.
    // Any other id is refused and not passed to the system's object, whose pointer would lead the
    // client past this wrapper.
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) ||
        IsEqualIID(id, kAccessible)) {
      *object = static_cast<IAccessible*>(this);
      // The pointer handed out is a reference of its own, which the client gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&References_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local variable because References_ is gone once the object is
    // deleted, and another thread may release it at any moment.
    const LONG left = InterlockedDecrement(&References_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: the system's object answers.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return Standard_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return Standard_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return Standard_->GetIDsOfNames(id, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                   UINT* wrong) override {
    return Standard_->Invoke(member, id, locale, flags, parameters, result, exception, wrong);
  }

  // IAccessible: role, name and state from the model.
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    // The model describes only the window itself. An id for a child inside it goes to the system's
    // object, here and in get_accName.
    if (!Self(child)) return Standard_->get_accRole(child, role);
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    role->vt = VT_I4;
    role->lVal = SystemRoleOf(Read_.Role);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!Self(child)) return Standard_->get_accName(child, name);
    if (name == nullptr) return E_POINTER;
    *name = SysAllocString(Name_.c_str());
    // The source pointer is never null, so a null result means there was no memory. An empty name
    // is still a valid string and returns S_OK. The caller frees the string.
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    // The system's object answers first, so its own bits, such as focused or unavailable, are
    // kept.
    const HRESULT result = Standard_->get_accState(child, state);
    if (FAILED(result) || !Self(child) || Read_.Role != TRole::ListItem) return result;
    // Bits are only added, never cleared. A focused item with 0x4 that is also the chosen one
    // becomes 0x4 | 0x200000 | 0x2 = 0x200006.
    state->lVal |= STATE_SYSTEM_SELECTABLE | (Read_.Selected ? STATE_SYSTEM_SELECTED : 0);
    return result;
  }

  // The rest is the system's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return Standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return Standard_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override {
    return Standard_->get_accChild(child, dispatch);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return Standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return Standard_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return Standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return Standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
    return Standard_->get_accKeyboardShortcut(child, keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return Standard_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return Standard_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return Standard_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG how, VARIANT child) override {
    return Standard_->accSelect(how, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return Standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return Standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
    return Standard_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return Standard_->accDoDefaultAction(child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return Standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return Standard_->put_accValue(child, value);
  }

 private:
  // Private, so that code outside cannot delete the object or put it on the stack; Release is the
  // one way to end it. It gives back the reference taken over in the constructor.
  ~ModelAccessible() { Standard_->Release(); }
  // The type is checked first, because lVal means something only when the variant holds a VT_I4.
  static bool Self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

  IAccessible* Standard_;
  TAccessible Read_;
  std::wstring Name_;
  // Begins at one for the code that creates the object; ServeAccessible drops that reference when
  // it is done.
  LONG References_ = 1;
};

#pragma GCC diagnostic pop

}  // namespace

// Translates the model's role into the system's constant. Help text counts as a list because it is
// read line by line. None ends up as a plain client area, though ServeAccessible turns that role
// away before an object exists. Without a default case, a compiler that checks switches can point
// out a newly added role.
LONG SystemRoleOf(TRole role) {
  switch (role) {
    case TRole::List:
    case TRole::HelpText:
      return ROLE_SYSTEM_LIST;
    case TRole::ListItem:
      return ROLE_SYSTEM_LISTITEM;
    case TRole::Button:
      return ROLE_SYSTEM_PUSHBUTTON;
    case TRole::StatusLine:
      return ROLE_SYSTEM_STATUSBAR;
    case TRole::Text:
      return ROLE_SYSTEM_STATICTEXT;
    case TRole::ComboBox:
      return ROLE_SYSTEM_COMBOBOX;
    case TRole::Alert:
      return ROLE_SYSTEM_ALERT;
    case TRole::None:
      break;
  }
  return ROLE_SYSTEM_CLIENT;
}

// Returns the result for the object request, or 0 when the control has no role or an object could
// not be made or handed over. wParam has to be the one that came with the message, since
// LresultFromObject needs it to pack the object for the asking client.
LRESULT ServeAccessible(HWND window, const TAccessible& read, WPARAM wParam) {
  if (read.Role == TRole::None) return 0;
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(window, OBJID_CLIENT, kAccessible,
                                       reinterpret_cast<void**>(&standard))) ||
      standard == nullptr) {
    return 0;
  }
  // From here the wrapper owns the system's object, so nothing in this function releases it
  // directly.
  auto* object = new ModelAccessible(standard, read);
  const LRESULT result = LresultFromObject(kAccessible, wParam, object);
  // Must come after LresultFromObject. If that call failed and took no reference, this one is the
  // last and ends the wrapper together with the system's object.
  object->Release();  // the result holds its own reference
  // A failure comes back as a negative error code, which must not go out as if it were an object,
  // so it becomes 0.
  return result < 0 ? 0 : result;
}

}  // namespace hibernest
