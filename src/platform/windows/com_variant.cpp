#include <limits>
#include <vector>

#include "platform/windows/com_dispatch.h"
#include "platform/windows/com_errors.h"
#include "platform/windows/win32_text.h"

namespace torvimo::platform::windows {

namespace {

class VariantHolder {
 public:
  VariantHolder() { VariantInit(&value_); }
  ~VariantHolder() { VariantClear(&value_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  VARIANT& get() { return value_; }

 private:
  VARIANT value_;
};

// A whole number that fits gives a Long, as the caller can then use it as one.
Variant WholeNumber(long long value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

Variant UnsignedNumber(unsigned long long value) {
  if (value <= static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
    return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

int32_t ErrorCode(SCODE scode) {
  const auto code = static_cast<uint32_t>(scode);
  if ((code & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(code & 0xFFFFu);
  return static_cast<int32_t>(scode);
}

SCODE ErrorScode(int32_t code) {
  if (code > 0 && code <= 0xFFFF) return static_cast<SCODE>(0x800A0000u | static_cast<uint32_t>(code));
  return static_cast<SCODE>(code);
}

Variant FromUnknown(IUnknown* unknown, const BusyPolicyRef& policy) {
  if (unknown == nullptr) return Variant(DispatchRef{});
  IDispatch* dispatch = nullptr;
  const HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr) || dispatch == nullptr) throw AutomationError(kClassNotAutomation);
  DispatchRef ref = WrapDispatch(dispatch, policy);
  dispatch->Release();
  return Variant(std::move(ref));
}

// One level of a SAFEARRAY: dimension 1 is the outermost (the rows of a range).
Variant ArrayLevel(SAFEARRAY* array, VARTYPE type, UINT dimension, std::vector<LONG>& index,
                   const BusyPolicyRef& policy) {
  const UINT dimensions = SafeArrayGetDim(array);
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(array, dimension, &lower);
  SafeArrayGetUBound(array, dimension, &upper);
  std::vector<Variant> items;
  if (upper >= lower) items.reserve(static_cast<size_t>(upper - lower + 1));
  for (LONG i = lower; i <= upper; ++i) {
    // The index of dimension d goes to index[d - 1].
    index[dimension - 1] = i;
    if (dimension < dimensions) {
      items.push_back(ArrayLevel(array, type, dimension + 1, index, policy));
      continue;
    }
    void* element = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(array, index.data(), &element);
    if (FAILED(hr)) ThrowHResult(hr);
    VARIANT reference;
    VariantInit(&reference);
    V_VT(&reference) = static_cast<VARTYPE>(VT_BYREF | type);
    V_BYREF(&reference) = element;
    items.push_back(FromVARIANT(reference, policy));
  }
  return Variant(std::move(items));
}

Variant FromSafeArray(SAFEARRAY* array, VARTYPE type, const BusyPolicyRef& policy) {
  if (array == nullptr || SafeArrayGetDim(array) == 0) return Variant(std::vector<Variant>{});
  if (type == VT_EMPTY) {
    VARTYPE stored = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &stored))) throw AutomationError(err::kTypeMismatch);
    type = stored;
  }
  std::vector<LONG> index(SafeArrayGetDim(array), 0);
  const HRESULT locked = SafeArrayLock(array);
  if (FAILED(locked)) ThrowHResult(locked);
  try {
    Variant result = ArrayLevel(array, type, 1, index, policy);
    SafeArrayUnlock(array);
    return result;
  } catch (...) {
    SafeArrayUnlock(array);
    throw;
  }
}

}  // namespace

Variant FromVARIANT(const VARIANT& value, const BusyPolicyRef& policy) {
  const VARTYPE type = V_VT(&value);
  if ((type & VT_BYREF) != 0) {
    VariantHolder copy;
    const HRESULT hr = VariantCopyInd(&copy.get(), const_cast<VARIANT*>(&value));
    if (FAILED(hr)) ThrowHResult(hr);
    return FromVARIANT(copy.get(), policy);
  }
  if ((type & VT_ARRAY) != 0)
    return FromSafeArray(V_ARRAY(&value), static_cast<VARTYPE>(type & VT_TYPEMASK), policy);
  switch (type) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant(NullValue{});
    case VT_BOOL: return Variant(V_BOOL(&value) != VARIANT_FALSE);
    case VT_I1: return Variant(static_cast<int16_t>(V_I1(&value)));
    case VT_UI1: return Variant(static_cast<int16_t>(V_UI1(&value)));
    case VT_I2: return Variant(static_cast<int16_t>(V_I2(&value)));
    case VT_UI2: return Variant(static_cast<int32_t>(V_UI2(&value)));
    case VT_I4: return Variant(static_cast<int32_t>(V_I4(&value)));
    case VT_INT: return Variant(static_cast<int32_t>(V_INT(&value)));
    case VT_UI4: return UnsignedNumber(V_UI4(&value));
    case VT_UINT: return UnsignedNumber(V_UINT(&value));
    case VT_I8: return WholeNumber(V_I8(&value));
    case VT_UI8: return UnsignedNumber(V_UI8(&value));
    case VT_R4: return Variant(static_cast<double>(V_R4(&value)));
    case VT_R8: return Variant(V_R8(&value));
    case VT_CY: return Variant(static_cast<double>(V_CY(&value).int64) / 10000.0);
    case VT_DECIMAL: {
      double number = 0;
      DECIMAL decimal = V_DECIMAL(&value);
      const HRESULT hr = VarR8FromDec(&decimal, &number);
      if (FAILED(hr)) ThrowHResult(hr);
      return Variant(number);
    }
    case VT_DATE: return Variant(DateValue{V_DATE(&value)});
    case VT_BSTR: {
      const BSTR text = V_BSTR(&value);
      if (text == nullptr) return Variant(std::string());
      return Variant(WideToUtf8({text, SysStringLen(text)}));
    }
    case VT_ERROR: return Variant(ErrorValue{ErrorCode(V_ERROR(&value))});
    case VT_DISPATCH: return Variant(WrapDispatch(V_DISPATCH(&value), policy));
    case VT_UNKNOWN: return FromUnknown(V_UNKNOWN(&value), policy);
    default: {
      // Anything else that the runtime can turn into a text (VT_LPWSTR and the like).
      VariantHolder text;
      if (SUCCEEDED(VariantChangeType(&text.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        return FromVARIANT(text.get(), policy);
      throw AutomationError(err::kTypeMismatch);
    }
  }
}

void ToVARIANT(const Variant& value, VARIANT& out) {
  VariantInit(&out);
  switch (value.kind()) {
    case Variant::Kind::Empty: return;
    case Variant::Kind::Null: V_VT(&out) = VT_NULL; return;
    case Variant::Kind::Boolean:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case Variant::Kind::Integer:
      V_VT(&out) = VT_I2;
      V_I2(&out) = value.AsInteger();
      return;
    case Variant::Kind::Long:
      V_VT(&out) = VT_I4;
      V_I4(&out) = value.AsLong();
      return;
    case Variant::Kind::Double:
      V_VT(&out) = VT_R8;
      V_R8(&out) = value.AsDouble();
      return;
    case Variant::Kind::Date:
      V_VT(&out) = VT_DATE;
      V_DATE(&out) = value.AsDate().serial;
      return;
    case Variant::Kind::String: {
      const std::wstring wide = Utf8ToWide(value.AsString());
      const BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      if (text == nullptr) ThrowHResult(E_OUTOFMEMORY);
      V_VT(&out) = VT_BSTR;
      V_BSTR(&out) = text;
      return;
    }
    case Variant::Kind::Error:
      V_VT(&out) = VT_ERROR;
      V_ERROR(&out) = ErrorScode(value.AsError().code);
      return;
    case Variant::Kind::Object: {
      const DispatchRef& ref = value.AsDispatch();
      IDispatch* dispatch = nullptr;
      if (ref) {
        // Only objects of this runtime can be handed to a COM server.
        const auto* com = dynamic_cast<const ComDispatch*>(ref.get());
        if (com == nullptr) throw AutomationError(err::kTypeMismatch);
        dispatch = com->get();
        dispatch->AddRef();
      }
      V_VT(&out) = VT_DISPATCH;
      V_DISPATCH(&out) = dispatch;
      return;
    }
    case Variant::Kind::Array: {
      const auto& items = value.AsArray();
      SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      if (array == nullptr) ThrowHResult(E_OUTOFMEMORY);
      try {
        for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
          VariantHolder item;
          ToVARIANT(items[static_cast<size_t>(i)], item.get());
          const HRESULT hr = SafeArrayPutElement(array, &i, &item.get());
          if (FAILED(hr)) ThrowHResult(hr);
        }
      } catch (...) {
        SafeArrayDestroy(array);
        throw;
      }
      V_VT(&out) = VT_ARRAY | VT_VARIANT;
      V_ARRAY(&out) = array;
      return;
    }
  }
}

}  // namespace torvimo::platform::windows
