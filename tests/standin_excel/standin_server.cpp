// A generic IDispatch over the simulated Excel's objects, the class factory, the control
// object, and the process' life: the running object table until the very end.
#include "standin_server.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

#include "com_object.h"
#include "platform/windows/com_dispatch.h"
#include "platform/windows/win32_text.h"

namespace torvimo::standin {

const CLSID kExcelApplicationClass = {0x00024500, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const wchar_t kExcelApplicationClassText[] = L"{00024500-0000-0000-C000-000000000046}";
const wchar_t kStandInSettingsKey[] = L"Software\\Torvimo\\StandInExcel";
const wchar_t kStartFailuresValue[] = L"StartFailures";
const wchar_t kControlMonikerPrefix[] = L"TorvimoStandInExcel:";

StandIn* StandIn::current = nullptr;

namespace {

using platform::AutomationError;
using platform::DispatchRef;
using platform::InvokeKind;
using platform::Variant;
using platform::windows::Utf8ToWide;
using platform::windows::WideToUtf8;
namespace err = platform::err;

// A process that COM started for a client that never came (or a failing start) ends.
constexpr uint64_t kUnclaimedMs = 60000;

// {8E4F2B71-5C3D-4A9E-B0F1-2D3C4B5A6978}: answered only by the server's own objects, so
// that an object handed back as an argument is found again.
const IID kStandInObjectInterface = {0x8e4f2b71, 0x5c3d, 0x4a9e, {0xb0, 0xf1, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78}};

// A failure that is an HRESULT of the call itself rather than a number of Excel's.
struct CallFailure {
  HRESULT hr;
};

// Member names to DISPIDs, the same table for every object: whether an object has the
// member is its own affair, answered when it is called.
class NameTable {
 public:
  DISPID IdOf(const std::wstring& name) {
    std::wstring key = name;
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    if (key == L"_newenum") return DISPID_NEWENUM;
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    const DISPID id = static_cast<DISPID>(1000 + names_.size());
    names_.push_back(WideToUtf8(name));
    ids_.emplace(key, id);
    return id;
  }
  const std::string* NameOf(DISPID id) const {
    const auto index = static_cast<size_t>(id - 1000);
    if (id < 1000 || index >= names_.size()) return nullptr;
    return &names_[index];
  }

 private:
  std::map<std::wstring, DISPID> ids_;
  std::vector<std::string> names_;
};

NameTable& Names() {
  static NameTable table;
  return table;
}

const platform::windows::BusyPolicyRef& NoPolicy() {
  static const auto policy = std::make_shared<platform::windows::BusyPolicy>();
  return policy;
}

void ToServerVariant(const Variant& value, VARIANT& out);

}  // namespace

// One COM object per model object while clients hold it, so that identity holds.
// Whether clients hold the Application comes through IExternalConnection: COM's stub
// holds the object's own references however many clients there are.
class ServerObject final : public IDispatch, public IExternalConnection {
 public:
  static ServerObject* Wrap(const DispatchRef& ref, bool control) {
    auto& objects = Objects();
    auto it = objects.find(ref.get());
    if (it != objects.end()) {
      it->second->AddRef();
      return it->second;
    }
    auto* object = new ServerObject(ref, control);
    objects.emplace(ref.get(), object);
    if (!control) ++excelObjects_;
    return object;
  }
  // A COM object of its own over the Application for the running object table: the
  // table's lasting connection would hide the clients' ones (Wine reports only the first
  // and the last external connection of an object).
  static ServerObject* TableEntry(const DispatchRef& ref) {
    auto* object = new ServerObject(ref, false);
    object->cached_ = false;
    return object;
  }
  static size_t ExcelObjects() { return excelObjects_; }

  const DispatchRef& ref() const { return ref_; }
  ULONG refs() const { return refs_; }
  DWORD connections() const { return connections_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, kStandInObjectInterface)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(riid, IID_IExternalConnection)) {
      *object = static_cast<IExternalConnection*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      if (cached_) {
        Objects().erase(ref_.get());
        if (!control_) --excelObjects_;
      }
      delete this;
    }
    return left;
  }
  DWORD STDMETHODCALLTYPE AddConnection(DWORD type, DWORD) override {
    if ((type & EXTCONN_STRONG) != 0) ++connections_;
    if (StandIn::current != nullptr && StandIn::current->app() == this) StandIn::current->AppConnectionsChanged();
    return connections_;
  }
  DWORD STDMETHODCALLTYPE ReleaseConnection(DWORD type, DWORD, BOOL) override {
    if ((type & EXTCONN_STRONG) != 0 && connections_ > 0) --connections_;
    const DWORD left = connections_;
    if (StandIn::current != nullptr && StandIn::current->app() == this) StandIn::current->AppConnectionsChanged();
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    ids[0] = Names().IdOf(names[0]);
    if (count == 1) return S_OK;
    // Named arguments are not served: every caller here passes them by position.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT* argumentError) override;

 private:
  ServerObject(DispatchRef ref, bool control) : ref_(std::move(ref)), control_(control) {}
  ~ServerObject() = default;

  static std::map<const platform::Dispatch*, ServerObject*>& Objects() {
    static std::map<const platform::Dispatch*, ServerObject*> objects;
    return objects;
  }
  static inline size_t excelObjects_ = 0;

  DispatchRef ref_;
  bool control_;
  ULONG refs_ = 1;
  DWORD connections_ = 0;
  bool cached_ = true;
};

namespace {

// For Each over a collection: the items taken when the walk begins.
class ItemEnumerator final : public torvimo::testing::ComObject<IEnumVARIANT> {
 public:
  explicit ItemEnumerator(std::vector<VARIANT> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    ULONG given = 0;
    while (given < count && position_ < items_.size()) {
      VariantInit(&out[given]);
      const HRESULT hr = VariantCopy(&out[given], &items_[position_]);
      if (FAILED(hr)) return hr;
      ++given;
      ++position_;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ = std::min(items_.size(), position_ + count);
    return position_ < items_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    std::vector<VARIANT> items(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      VariantInit(&items[i]);
      VariantCopy(&items[i], &items_[i]);
    }
    auto* clone = new ItemEnumerator(std::move(items));
    clone->position_ = position_;
    *copy = clone;
    return S_OK;
  }

 private:
  ~ItemEnumerator() {
    for (VARIANT& item : items_) VariantClear(&item);
  }
  std::vector<VARIANT> items_;
  size_t position_ = 0;
};

// An argument as the model takes it: a missing optional one is Empty, an object of ours
// is the model's object again.
Variant FromArgument(const VARIANT& argument) {
  const VARIANT* value = &argument;
  if (V_VT(value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(value) != nullptr) value = V_VARIANTREF(value);
  const VARTYPE type = V_VT(value);
  if (type == VT_ERROR && V_ERROR(value) == DISP_E_PARAMNOTFOUND) return {};
  IUnknown* unknown = nullptr;
  if (type == VT_DISPATCH || type == VT_UNKNOWN) unknown = V_UNKNOWN(value);
  else if (type == (VT_BYREF | VT_DISPATCH) || type == (VT_BYREF | VT_UNKNOWN))
    unknown = V_UNKNOWNREF(value) != nullptr ? *V_UNKNOWNREF(value) : nullptr;
  else return platform::windows::FromVARIANT(*value, NoPolicy());
  if (unknown == nullptr) return Variant(DispatchRef{});
  void* ours = nullptr;
  if (FAILED(unknown->QueryInterface(kStandInObjectInterface, &ours)) || ours == nullptr)
    throw AutomationError(err::kTypeMismatch);  // an object of another server
  auto* object = static_cast<ServerObject*>(static_cast<IDispatch*>(ours));
  Variant result(object->ref());
  object->Release();
  return result;
}

std::vector<Variant> Arguments(const DISPPARAMS* params, bool put) {
  std::vector<Variant> args;
  if (params == nullptr) return args;
  const UINT named = params->cNamedArgs;
  if (named > 1 || (named == 1 && !(put && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)))
    throw CallFailure{DISP_E_NONAMEDARGS};
  if (params->cArgs > 0 && params->rgvarg == nullptr) throw CallFailure{E_INVALIDARG};
  // Positional arguments come last to first; a put's value is the named one, first.
  for (UINT i = params->cArgs; i > named; --i) args.push_back(FromArgument(params->rgvarg[i - 1]));
  if (named == 1 && params->cArgs > 0) args.push_back(FromArgument(params->rgvarg[0]));
  return args;
}

bool IsTable(const std::vector<Variant>& items) {
  if (items.empty() || items[0].kind() != Variant::Kind::Array) return false;
  const size_t width = items[0].AsArray().size();
  if (width == 0) return false;
  for (const Variant& row : items) {
    if (row.kind() != Variant::Kind::Array || row.AsArray().size() != width) return false;
    for (const Variant& item : row.AsArray())
      if (item.kind() == Variant::Kind::Array) return false;
  }
  return true;
}

void PutElement(SAFEARRAY* array, LONG* index, const Variant& item) {
  VARIANT element;
  VariantInit(&element);
  try {
    ToServerVariant(item, element);
  } catch (...) {
    VariantClear(&element);
    throw;
  }
  const HRESULT hr = SafeArrayPutElement(array, index, &element);
  VariantClear(&element);
  if (FAILED(hr)) throw CallFailure{hr};
}

void ToServerVariant(const Variant& value, VARIANT& out) {
  VariantInit(&out);
  if (value.kind() == Variant::Kind::Object) {
    V_VT(&out) = VT_DISPATCH;
    V_DISPATCH(&out) = value.AsDispatch() ? ServerObject::Wrap(value.AsDispatch(), false) : nullptr;
    return;
  }
  if (value.kind() != Variant::Kind::Array) {
    platform::windows::ToVARIANT(value, out);
    return;
  }
  const auto& items = value.AsArray();
  SAFEARRAY* array = nullptr;
  if (IsTable(items)) {
    // A range's values: rows by columns, both from 1, as Excel gives them.
    SAFEARRAYBOUND bounds[2];
    bounds[0].lLbound = 1;
    bounds[0].cElements = static_cast<ULONG>(items.size());
    bounds[1].lLbound = 1;
    bounds[1].cElements = static_cast<ULONG>(items[0].AsArray().size());
    array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (array == nullptr) throw CallFailure{E_OUTOFMEMORY};
    try {
      for (size_t r = 0; r < items.size(); ++r) {
        const auto& row = items[r].AsArray();
        for (size_t c = 0; c < row.size(); ++c) {
          LONG index[2] = {static_cast<LONG>(r + 1), static_cast<LONG>(c + 1)};
          PutElement(array, index, row[c]);
        }
      }
    } catch (...) {
      SafeArrayDestroy(array);
      throw;
    }
  } else {
    array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    if (array == nullptr) throw CallFailure{E_OUTOFMEMORY};
    try {
      for (size_t i = 0; i < items.size(); ++i) {
        LONG index = static_cast<LONG>(i);
        PutElement(array, &index, items[i]);
      }
    } catch (...) {
      SafeArrayDestroy(array);
      throw;
    }
  }
  V_VT(&out) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&out) = array;
}

// A failure as Excel gives it to a late-bound caller.
HRESULT Failure(int32_t number, const std::string& description, EXCEPINFO* info) {
  switch (number) {
    case err::kCallRejected: return RPC_E_CALL_REJECTED;
    case err::kNoSuchMember: return DISP_E_MEMBERNOTFOUND;
    case err::kTypeMismatch: return DISP_E_TYPEMISMATCH;
    case err::kOverflow: return DISP_E_OVERFLOW;
    case 449: return DISP_E_PARAMNOTOPTIONAL;
    case 450: return DISP_E_BADPARAMCOUNT;
    default: break;
  }
  // The server gone, an object disconnected, ...: failures of the call itself.
  if (number < 0) return static_cast<HRESULT>(number);
  const auto scode = static_cast<SCODE>(0x800A0000u | (static_cast<uint32_t>(number) & 0xFFFFu));
  if (info == nullptr) return scode;
  *info = EXCEPINFO{};
  info->scode = scode;
  info->bstrSource = SysAllocString(L"Microsoft Excel");
  const std::wstring text = Utf8ToWide(description);
  info->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return DISP_E_EXCEPTION;
}

InvokeKind KindOf(WORD flags, const VARIANT* result) {
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) return InvokeKind::Put;
  if ((flags & DISPATCH_PROPERTYGET) == 0 && result == nullptr) return InvokeKind::Method;
  return InvokeKind::Get;
}

}  // namespace

HRESULT STDMETHODCALLTYPE ServerObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                               VARIANT* result, EXCEPINFO* info, UINT*) {
  if (result != nullptr) VariantInit(result);
  StandIn* standIn = StandIn::current;
  // Excel answers nothing while one of its dialogs is up.
  if (!control_ && standIn != nullptr && standIn->PromptUp()) return RPC_E_CALL_REJECTED;
  // Keep this object for the call even if the call lets go of the last client reference.
  AddRef();
  if (standIn != nullptr) standIn->EnterCall();
  HRESULT hr = S_OK;
  try {
    const InvokeKind kind = KindOf(flags, result);
    const std::vector<Variant> args = Arguments(params, kind == InvokeKind::Put);
    if (id == DISPID_NEWENUM) {
      const std::vector<Variant> items = ref_->Enumerate();
      std::vector<VARIANT> converted(items.size());
      for (VARIANT& item : converted) VariantInit(&item);
      try {
        for (size_t i = 0; i < items.size(); ++i) ToServerVariant(items[i], converted[i]);
      } catch (...) {
        for (VARIANT& item : converted) VariantClear(&item);
        throw;
      }
      auto* enumerator = new ItemEnumerator(std::move(converted));
      if (result != nullptr) {
        V_VT(result) = VT_UNKNOWN;
        V_UNKNOWN(result) = enumerator;
      } else {
        enumerator->Release();
      }
    } else {
      const std::string* name = Names().NameOf(id);
      if (name == nullptr) throw CallFailure{DISP_E_MEMBERNOTFOUND};
      const Variant value = ref_->Invoke(*name, kind, args);
      if (result != nullptr && kind != InvokeKind::Put) ToServerVariant(value, *result);
    }
  } catch (const CallFailure& failure) {
    hr = failure.hr;
  } catch (const AutomationError& error) {
    hr = Failure(error.number(), error.what(), info);
  } catch (const std::exception& error) {
    hr = Failure(err::kExcelFailure, error.what(), info);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr) && result != nullptr) VariantClear(result);
  if (standIn != nullptr) {
    standIn->LeaveCall();
    if (!control_) standIn->environment().RepaintWindows();
  }
  Release();
  return hr;
}

namespace {

// What the control library reaches: state, faults, busy spells, prompt answers.
class ControlObject : public platform::Dispatch {
 public:
  explicit ControlObject(StandIn& standIn) : standIn_(standIn) {}
  Variant Invoke(std::string_view member, InvokeKind, std::span<const Variant> args) override {
    std::string name(member);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto arg = [&](size_t i) -> const Variant& {
      if (i >= args.size()) throw AutomationError(449);
      return args[i];
    };
    if (name == "state") return standIn_.State();
    if (name == "pid") return static_cast<int32_t>(GetCurrentProcessId());
    if (name == "injectfault") {
      standIn_.model().InjectFault(platform::ToText(arg(0)), platform::ToLong(arg(1)), platform::ToLong(arg(2)));
      return {};
    }
    if (name == "rejectcallsfor") {
      const auto ms = static_cast<uint64_t>(std::max<int32_t>(0, platform::ToLong(arg(0))));
      standIn_.model().RejectCallsUntil(standIn_.environment().Now() + ms);
      return {};
    }
    if (name == "answerprompts") {
      const int32_t answer = platform::ToLong(arg(0));
      if (answer < 0 || answer > 3) throw AutomationError(err::kInvalidCall);
      standIn_.SetPromptAnswer(static_cast<StandInPromptAnswer>(answer));
      return {};
    }
    throw AutomationError(err::kNoSuchMember);
  }

 private:
  StandIn& standIn_;
};

class ClassFactory final : public torvimo::testing::ServerClassFactory {
 public:
  ClassFactory(ServerObject* app, bool fails, bool& asked) : app_(app), fails_(fails), asked_(asked) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    asked_ = true;
    if (fails_ || app_ == nullptr) return CO_E_SERVER_EXEC_FAILURE;
    return app_->QueryInterface(riid, object);
  }

 private:
  ServerObject* app_;
  bool fails_;
  bool& asked_;
};

bool g_factoryAsked = false;

void CALLBACK OnTimerTick(HWND, UINT, UINT_PTR, DWORD) {
  if (StandIn::current != nullptr) StandIn::current->OnTimer();
}

}  // namespace

StandIn::StandIn(HINSTANCE module, bool startedByAutomation, bool windowless)
    : module_(module), environment_(module), model_(environment_) {
  current = this;
  RegisterMainWindowClass(module);
  if (windowless) {
    sim::InstanceOptions options;
    options.visible = false;
    options.registerInRot = false;
    options.withWindow = false;
    instance_ = &model_.StartInstance(options);
  } else if (startedByAutomation) {
    const platform::Object app = model_.CreateApplication();
    for (sim::ExcelInstance* instance : model_.Instances())
      if (instance->app == app) instance_ = instance;
  } else {
    instance_ = &model_.StartInstance();
  }
  startedAt_ = environment_.Now();
  byAutomation_ = startedByAutomation;
  app_ = ServerObject::Wrap(instance_->app.ref(), false);
  control_ = ServerObject::Wrap(std::make_shared<ControlObject>(*this), true);
}

StandIn::~StandIn() {
  current = nullptr;
  // Clients may still hold objects of ours; the process ends right after this.
}

void StandIn::RegisterControl() {
  IRunningObjectTable* table = nullptr;
  if (FAILED(GetRunningObjectTable(0, &table)) || table == nullptr) return;
  const std::wstring item = kControlMonikerPrefix + std::to_wstring(GetCurrentProcessId());
  IMoniker* moniker = nullptr;
  if (SUCCEEDED(CreateItemMoniker(L"!", item.c_str(), &moniker)) && moniker != nullptr) {
    table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, static_cast<IDispatch*>(control_), moniker, &controlCookie_);
    moniker->Release();
  }
  table->Release();
}

void StandIn::Revoke() {
  if (rotCookie_ != 0) RevokeActiveObject(rotCookie_, nullptr);
  rotCookie_ = 0;
  if (classCookie_ != 0) CoRevokeClassObject(classCookie_);
  classCookie_ = 0;
  if (controlCookie_ != 0) {
    IRunningObjectTable* table = nullptr;
    if (SUCCEEDED(GetRunningObjectTable(0, &table)) && table != nullptr) {
      table->Revoke(controlCookie_);
      table->Release();
    }
  }
  controlCookie_ = 0;
}

int StandIn::Run(bool startFails) {
  RegisterControl();
  startFails_ = startFails;
  // A strong entry: a weak one dies with the first client's last reference.
  if (!startFails && instance_->registered) {
    tableEntry_ = ServerObject::TableEntry(instance_->app.ref());
    if (FAILED(RegisterActiveObject(static_cast<IDispatch*>(tableEntry_), kExcelApplicationClass,
                                    ACTIVEOBJECT_STRONG, &rotCookie_)))
      rotCookie_ = 0;
  }
  ClassFactory factory(startFails ? nullptr : app_, startFails, g_factoryAsked);
  if (byAutomation_)
    CoRegisterClassObject(kExcelApplicationClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &classCookie_);
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, OnTimerTick);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, timer);
  Revoke();
  environment_.SetEnded();
  environment_.DestroyWindows();
  return startFails ? 1 : 0;
}

void StandIn::AppConnectionsChanged() {
  if (ended_) return;
  const DWORD wanted = app_->connections();
  while (modelShare_ < wanted) {
    ++modelShare_;
    model_.Referenced(*instance_);
  }
  while (modelShare_ > wanted) {
    --modelShare_;
    model_.Released(*instance_);
  }
}

void StandIn::OnTimer() {
  const uint64_t now = environment_.Now();
  if (startFails_ && (g_factoryAsked || now - startedAt_ > 5000)) {
    EndNow();
    return;
  }
  // What the model set for later (a quit Excel's end) runs between calls, never inside one.
  if (!InCall() && !PromptUp()) {
    environment_.RunDue();
    model_.EndDueInstances();
  }
  // A process that COM started for a client that never called.
  if (byAutomation_ && !g_factoryAsked && now - startedAt_ > kUnclaimedMs) EndNow();
}

void StandIn::EndNow() {
  if (ended_) return;
  ended_ = true;
  Revoke();
  environment_.SetEnded();
  PostQuitMessage(0);
}

void StandIn::CloseByUser() {
  if (PromptUp()) return;
  try {
    instance_->app.Call("Quit");
  } catch (const std::exception&) {
    // Excel that cannot quit stays.
  }
  environment_.RepaintWindows();
}

std::optional<sim::ExcelAnswer> StandIn::AskUser(const sim::ExcelQuestion& question) {
  switch (promptAnswer_) {
    case StandInPromptAnswer::Yes: return sim::ExcelAnswer::Yes;
    case StandInPromptAnswer::No: return sim::ExcelAnswer::No;
    case StandInPromptAnswer::Cancel: return sim::ExcelAnswer::Cancel;
    case StandInPromptAnswer::ShowMessageBox: break;
  }
  UINT buttons = MB_YESNO;
  switch (question.kind) {
    case sim::ExcelQuestionKind::SaveChanges: buttons = MB_YESNOCANCEL; break;
    case sim::ExcelQuestionKind::ReopenDiscard:
    case sim::ExcelQuestionKind::ReplaceFile: buttons = MB_YESNO; break;
    // "Continue" / "Cancel", and "Read-only" / "Cancel".
    case sim::ExcelQuestionKind::Compatibility:
    case sim::ExcelQuestionKind::ReadOnlyNotice: buttons = MB_OKCANCEL; break;
  }
  ++promptDepth_;
  const int pressed = MessageBoxW(reinterpret_cast<HWND>(instance_->hwnd),
                                  platform::windows::Utf8ToWide(question.text).c_str(), L"Microsoft Excel",
                                  buttons | MB_ICONWARNING | MB_SETFOREGROUND);
  --promptDepth_;
  switch (pressed) {
    case IDYES:
    case IDOK: return sim::ExcelAnswer::Yes;
    case IDNO: return sim::ExcelAnswer::No;
    default: return sim::ExcelAnswer::Cancel;
  }
}

}  // namespace torvimo::standin
