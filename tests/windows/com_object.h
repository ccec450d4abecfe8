// The COM objects of the tests' own (servers of the tests, the stand-in Excel, the
// benchmark's Excel): the IUnknown and class-factory parts every one of them has, and
// the life of a local server.
#pragma once

#include "platform/windows/win32_api.h"

namespace torvimo::testing {

// An object with one interface besides IUnknown and a count of references that starts
// with its maker's. At the last release it is deleted, unless it lives otherwise and
// says so in Released.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Interface))) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    Released(left);
    return left;
  }
  ULONG References() const { return refs_; }

 protected:
  virtual ~ComObject() = default;
  virtual void Released(ULONG left) {
    if (left == 0) delete this;
  }

 private:
  ULONG refs_ = 1;
};

// An automation object without type information.
class DispatchObject : public ComObject<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
};

// A class factory that lives as long as its server's loop: its references are not
// counted. CreateInstance is the server's.
class ServerClassFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 protected:
  virtual ~ServerClassFactory() = default;
};

// The factory of a server whose every creation is given its one object.
class OneObjectFactory final : public ServerClassFactory {
 public:
  explicit OneObjectFactory(IUnknown& object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return object_.QueryInterface(riid, object);
  }

 private:
  IUnknown& object_;
};

// A local server's life: `object` served as the class `clsid`, a creation each
// (REGCLS_SINGLEUSE), and through the running object table, until the thread gets
// WM_QUIT, or for a minute at most whatever happens to its clients.
inline void ServeObject(const CLSID& clsid, IUnknown& object) {
  OneObjectFactory factory(object);
  DWORD classCookie = 0;
  DWORD tableCookie = 0;
  CoRegisterClassObject(clsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &classCookie);
  RegisterActiveObject(&object, clsid, ACTIVEOBJECT_WEAK, &tableCookie);
  SetTimer(nullptr, 0, 60000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  RevokeActiveObject(tableCookie, nullptr);
  CoRevokeClassObject(classCookie);
}

}  // namespace torvimo::testing
