#include "platform/windows/WmiMemoryModules.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

using Microsoft::WRL::ComPtr;

constexpr long kQueryFlags = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;

// COM on the calling thread for as long as it lives. A thread that already
// uses the single-threaded model (RPC_E_CHANGED_MODE) stays in it, and only an
// initialisation that succeeded is undone.
class ComApartment {
 public:
  ComApartment() : Initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (Initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool Initialized_;
};

// A BSTR argument, freed after the call.
class OwnedBstr {
 public:
  explicit OwnedBstr(std::string_view text) : Text_(SysAllocString(WideFromUtf8(text).c_str())) {}
  ~OwnedBstr() { SysFreeString(Text_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR Get() const { return Text_; }

 private:
  BSTR Text_;
};

// A property value, cleared when it goes.
class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&Value_); }
  ~OwnedVariant() { VariantClear(&Value_); }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  VARIANT* Get() { return &Value_; }

  // Reads `name` of `object` as `type`, converting whatever type the service
  // delivers (numbers become decimal text); false when missing, null or not convertible.
  bool Read(IWbemClassObject& object, const wchar_t* name, VARTYPE type) {
    if (FAILED(object.Get(name, 0, &Value_, nullptr, nullptr))) return false;
    return V_VT(&Value_) == type ||
           SUCCEEDED(VariantChangeTypeEx(&Value_, &Value_, LOCALE_INVARIANT, 0, type));
  }

 private:
  VARIANT Value_;
};

// A text property; empty when missing or null.
std::string Text(IWbemClassObject& object, const wchar_t* name) {
  OwnedVariant value;
  if (!value.Read(object, name, VT_BSTR)) return {};
  const BSTR text = V_BSTR(value.Get());
  return text == nullptr ? std::string()
                         : Utf8FromWide(std::wstring_view(text, SysStringLen(text)));
}

// A 16-bit number property; nothing when missing, null or out of range.
std::optional<std::uint16_t> Number16(IWbemClassObject& object, const wchar_t* name) {
  OwnedVariant value;
  if (!value.Read(object, name, VT_I4)) return std::nullopt;
  const LONG number = V_I4(value.Get());
  if (number < 0 || number > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

MemoryModule ReadModule(IWbemClassObject& object) {
  MemoryModule module;
  module.BankLabel = Text(object, L"BankLabel");
  module.FormFactor = Number16(object, L"FormFactor").value_or(0);
  module.Capacity = Text(object, L"Capacity");
  module.Caption = Text(object, L"Caption");
  module.CreationClassName = Text(object, L"CreationClassName");
  module.DataWidth = Number16(object, L"DataWidth");
  module.Description = Text(object, L"Description");
  return module;
}

MemoryModuleRead Failed(MemoryModuleRead read, const char* message, HRESULT result,
                        const char* outputCodeName = "Error code") {
  read.Error = message;
  read.ErrorCode = static_cast<std::uint32_t>(result);
  read.OutputCodeName = outputCodeName;
  return read;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The enumerator's objects, one at a time and without time limit, until it
// has no more or `maxModules` are read.
void ReadAll(IEnumWbemClassObject& objects, std::size_t maxModules, MemoryModuleRead& read) {
  while (read.Modules.size() < maxModules) {
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    // A failed Next returns no object either: the list ends there.
    objects.Next(static_cast<long>(WBEM_INFINITE), 1, &object, &returned);
    if (returned == 0 || !object) return;
    read.Modules.push_back(ReadModule(*object.Get()));
  }
}

// Every COM object of a read lives in here, so all are released before COM is torn down.
MemoryModuleRead ReadInApartment(const std::string& nameSpace, const std::string& query,
                                 std::size_t maxModules) {
  MemoryModuleRead read;
  HRESULT result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // The process's security can be set once: a later read goes on with it.
  if (FAILED(result) && result != RPC_E_TOO_LATE) {
    return Failed(std::move(read), "Failed to initialize security", result);
  }
  ComPtr<IWbemLocator> locator;
  result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                            reinterpret_cast<void**>(locator.GetAddressOf()));
  if (FAILED(result)) {
    return Failed(std::move(read), "Failed to create IWbemLocator object", result, "Err code");
  }
  ComPtr<IWbemServices> services;
  result = locator->ConnectServer(OwnedBstr(nameSpace).Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, &services);
  if (FAILED(result)) return Failed(std::move(read), "Could not connect", result);
  read.Reached = "Connected to " + UpperAscii(nameSpace) + " WMI namespace";
  result =
      CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                        RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(result)) return Failed(std::move(read), "Could not set proxy blanket", result);
  ComPtr<IEnumWbemClassObject> objects;
  result = services->ExecQuery(OwnedBstr("WQL").Get(), OwnedBstr(query).Get(), kQueryFlags, nullptr,
                               &objects);
  if (FAILED(result)) {
    return Failed(std::move(read), "Query for operating system name failed", result);
  }
  ReadAll(*objects.Get(), maxModules, read);
  return read;
}

}  // namespace

WmiMemoryModules::WmiMemoryModules(std::string nameSpace, std::string query)
    : Namespace_(std::move(nameSpace)), Query_(std::move(query)) {}

MemoryModuleRead WmiMemoryModules::ReadModules(std::size_t maxModules) {
  const ComApartment apartment;
  return ReadInApartment(Namespace_, Query_, maxModules);
}

}  // namespace hibernest
