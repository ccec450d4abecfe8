// The automation bridge against an IDispatch of the test's own: how calls are made,
// how failures become numbers, how values cross, how busy servers are waited for.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com_object.h"
#include "failure_regimes.h"
#include "platform/windows/com_dispatch.h"
#include "platform/windows/com_errors.h"
#include "platform/windows/com_host.h"
#include "platform/windows/win32_text.h"

namespace torvimo::platform::windows {
namespace {

// "vt:text" of a VARIANT, to see what the server was given.
std::string Describe(const VARIANT& value) {
  // Starts empty so that the clear at the end is valid even when the conversion fails and never
  // fills it.
  VARIANT text;
  VariantInit(&text);
  // The type number is written before the conversion is tried, so a value that has no text form
  // still shows its type: a null gives just "1:".
  std::string shown = std::to_string(V_VT(&value)) + ":";
  // The API takes a non-const source, hence the cast. The text goes into a separate VARIANT, so
  // the server's argument stays as it was given.
  if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
    shown += WideToUtf8({V_BSTR(&text), SysStringLen(V_BSTR(&text))});
  VariantClear(&text);
  return shown;
}

// An enumerator over count numbers, 10, 20, 30 and so on. It goes forward only: Skip, Reset and
// Clone refuse, so a walk that relies on one of them fails here.
class FakeEnum final : public torvimo::testing::ComObject<IEnumVARIANT> {
 public:
  explicit FakeEnum(int count) : count_(count) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* items, ULONG* fetched) override {
    ULONG given = 0;
    while (given < wanted && next_ < count_) {
      VariantInit(&items[given]);
      V_VT(&items[given]) = VT_I4;
      // next_ is raised before the multiplication, so the first item is 10 and not 0, and with a
      // count of 3 the last is 30.
      V_I4(&items[given]) = 10 * ++next_;
      ++given;
    }
    // The interface lets a caller who wants a single item pass null here.
    if (fetched != nullptr) *fetched = given;
    // S_FALSE marks the end, but items may still have come with it: asked for 8 with 3 left, this
    // gives 3 items and S_FALSE. A caller has to go by the fetched count, not by the result alone.
    return given == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  int count_;
  int next_ = 0;
};

// An automation object whose answers each test sets.
class FakeDispatch final : public torvimo::testing::DispatchObject {
 public:
  // What one Invoke received, kept as text and numbers because the argument VARIANTs belong to the
  // caller and need not outlive the call.
  struct Call {
    DISPID id;
    WORD flags;
    std::vector<std::string> args;  // as given: last argument first
    std::vector<DISPID> named;
  };
  using Answer = std::function<HRESULT(const Call&, VARIANT* result, EXCEPINFO* info)>;

  std::map<std::wstring, DISPID> ids{{L"Value", 1}, {L"Other", 2}, {L"Child", 3}};
  std::vector<Call> calls;
  // Until a test sets its own answer, a call succeeds and leaves the result untouched, which suits
  // tests that look only at what was sent.
  Answer answer = [](const Call&, VARIANT*, EXCEPINFO*) { return S_OK; };
  int namesAsked = 0;  // GetIDsOfNames calls, each one a round trip to a real server

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* out) override {
    ++namesAsked;
    // Only one name at a time is taken; a lookup that sent argument names along with the member's
    // would fail here.
    if (count != 1) return E_INVALIDARG;
    const auto found = ids.find(names[0]);
    if (found == ids.end()) return DISP_E_UNKNOWNNAME;
    *out = found->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    Call call{id, flags, {}, {}};
    // The order of rgvarg is kept, so the tests see the reversed order in which COM passes
    // arguments.
    for (UINT i = 0; i < params->cArgs; ++i) call.args.push_back(Describe(params->rgvarg[i]));
    for (UINT i = 0; i < params->cNamedArgs; ++i) call.named.push_back(params->rgdispidNamedArgs[i]);
    // Recorded before the answer runs, so calls that fail or are rejected count as well. The retry
    // tests read the number of attempts from this list.
    calls.push_back(call);
    return answer(call, result, info);
  }

 private:
  void Released(ULONG) override {}  // lives on the stack
};

// Gives each test a server, a busy policy and a clock that moves only when the policy sleeps.
// Waits therefore take no real time and their length can be checked to the millisecond. The
// policy's functions hold a pointer to the fixture, so they must not be called after it is gone.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    // With this set, a wait that runs out becomes a failure at once. Without it the policy's
    // keepWaiting is asked first.
    policy->raiseError = true;
    policy->busyTimeoutMs = 1000;
    policy->now = [this] { return clock; };
    policy->sleep = [this](uint32_t ms) {
      // Sleeping is what moves the time on; without this line a retry loop that watches the clock
      // would never reach its timeout.
      clock += ms;
      slept += ms;
    };
  }
  // The wrapper holds a reference of its own on the server for as long as it lives. Used as a
  // temporary, it lets go at the end of the statement.
  Object Wrapped(FakeDispatch& server) { return Object(WrapDispatch(&server, policy)); }


  BusyPolicyRef policy = std::make_shared<BusyPolicy>();
  // Starts well above the 1000 ms timeout, so a wait reckoned from zero instead of from its own
  // beginning would run out at once.
  uint64_t clock = 5000;
  uint64_t slept = 0;
  FakeDispatch fake;
};

// Each row is a result from Invoke and the number a script should see for it. HRESULTs of the form
// &H800Axxxx carry the number in their low 16 bits: 0x800A03EC gives 0x3EC = 1004, 0x800A005B
// gives 91. Inside an exception the scode or, with that at 0, the wCode supplies the number; when
// both are 0 the number is DISP_E_EXCEPTION itself.
TEST_F(BridgeTest, FailuresBecomeTheNumbersALateBoundCallerSees) {
  struct Case {
    const char* what;
    HRESULT hr;
    SCODE scode;
    WORD wCode;
    int32_t number;
  } cases[] = {
      {"Excel's application-defined error", DISP_E_EXCEPTION, static_cast<SCODE>(0x800A03EC), 0,
       1004},
      {"object variable not set", DISP_E_EXCEPTION, static_cast<SCODE>(0x800A005B), 0, 91},
      {"an exception with only a code", DISP_E_EXCEPTION, 0, 1004, 1004},
      {"an exception with an HRESULT", DISP_E_EXCEPTION, E_ACCESSDENIED, 0,
       static_cast<int32_t>(E_ACCESSDENIED)},
      {"an exception without any number", DISP_E_EXCEPTION, 0, 0,
       static_cast<int32_t>(DISP_E_EXCEPTION)},
      {"no such member", DISP_E_MEMBERNOTFOUND, 0, 0, 438},
      {"type mismatch", DISP_E_TYPEMISMATCH, 0, 0, 13},
      {"overflow", DISP_E_OVERFLOW, 0, 0, 6},
      {"wrong number of arguments", DISP_E_BADPARAMCOUNT, 0, 0, 450},
      {"argument not optional", DISP_E_PARAMNOTOPTIONAL, 0, 0, 449},
      {"a runtime number as HRESULT", static_cast<HRESULT>(0x800A0009), 0, 0, 9},
      {"the server went away", static_cast<HRESULT>(0x800706BA), 0, 0, err::kServerUnavailable},
      {"the server ended under the call", static_cast<HRESULT>(0x800706BE), 0, 0,
       err::kServerUnavailable},
      {"the server ended before the call ran", static_cast<HRESULT>(0x800706BF), 0, 0,
       err::kServerUnavailable},
      {"the server died", RPC_E_SERVER_DIED, 0, 0, err::kServerUnavailable},
      {"the server died before the call ran", RPC_E_SERVER_DIED_DNE, 0, 0,
       err::kServerUnavailable},
      {"a closed workbook's object stays apart", RPC_E_DISCONNECTED, 0, 0,
       static_cast<int32_t>(RPC_E_DISCONNECTED)},
      {"not implemented", E_NOTIMPL, 0, 0, err::kNotImplemented},
      {"anything else", E_FAIL, 0, 0, static_cast<int32_t>(E_FAIL)},
  };
  for (const Case& c : cases) {
    fake.answer = [&c](const FakeDispatch::Call&, VARIANT*, EXCEPINFO* info) {
      // The details count only together with DISP_E_EXCEPTION; for other results the block stays
      // as the caller prepared it.
      if (c.hr == DISP_E_EXCEPTION) {
        info->scode = c.scode;
        info->wCode = c.wCode;
        // Allocated anew for each call, because the caller owns the strings of an EXCEPINFO and
        // has to free them.
        info->bstrDescription = SysAllocString(L"説明");
        info->bstrSource = SysAllocString(L"Fake");
      }
      return c.hr;
    };
    const Object object = Wrapped(fake);
    // The number must not depend on how the member was used. The argument is a plain number, so a
    // refused Put is not tried a second time by reference.
    for (InvokeKind kind : {InvokeKind::Get, InvokeKind::Put, InvokeKind::Method}) {
      const Variant args[] = {Variant(int32_t{1})};
      EXPECT_EQ(SkipFailure([&] { object.ref()->Invoke("Value", kind, args); }), c.number)
          << c.what;
    }
  }
  // Back to the fake's own reference: a failed call must not keep hold of the server.
  EXPECT_EQ(fake.References(), 1u);
}

TEST_F(BridgeTest, ExceptionTextTravelsWithTheNumber) {
  // Source and help fields stay empty here, so the description has to arrive without them.
  fake.answer = [](const FakeDispatch::Call&, VARIANT*, EXCEPINFO* info) {
    info->scode = static_cast<SCODE>(0x800A03EC);
    info->bstrDescription = SysAllocString(L"範囲クラスの Select メソッドが失敗しました。");
    return DISP_E_EXCEPTION;
  };
  try {
    Wrapped(fake).Call("Value");
    // Reached only if the call did not throw; it ends the test there.
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 1004);
    // The server gave UTF-16 in a BSTR; what() holds the same text as UTF-8.
    EXPECT_STREQ(e.what(), "範囲クラスの Select メソッドが失敗しました。");
  }
}

TEST_F(BridgeTest, UnknownNamesFailWith438BeforeAnyCall) {
  EXPECT_EQ(SkipFailure([&] { Wrapped(fake).Get("Nope"); }), 438);
  // The lookup of the name fails first, so Invoke is never reached. The number is still 438, the
  // same as when Invoke itself answers DISP_E_MEMBERNOTFOUND.
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(BridgeTest, MemberIdsAreAskedOncePerNameAndObject) {
  FakeDispatch other;
  // The same name has another id on this object. If ids were remembered by name alone, the id 1
  // learnt from the first object would be sent here too.
  other.ids[L"Value"] = 9;
  {
    const Object object = Wrapped(fake);
    const Object second = Wrapped(other);
    for (int i = 0; i < 3; ++i) {
      object.Get("Value");
      object.Put("Other", int32_t{i});
      second.Get("Value");
    }
    // The same object reached again while held shares what was learnt.
    Wrapped(fake).Call("Value");
    // Two lookups, one for "Value" and one for "Other", serve seven calls, including the one
    // through the second wrapping of the same server.
    EXPECT_EQ(fake.namesAsked, 2);
    EXPECT_EQ(other.namesAsked, 1);
    ASSERT_EQ(fake.calls.size(), 7u);
    // Get and Put take turns in the loop, so even places hold id 1 and odd places id 2; the Call
    // after the loop is at place 6 and fits the same pattern.
    for (size_t i = 0; i < fake.calls.size(); ++i)
      EXPECT_EQ(fake.calls[i].id, i % 2 == 0 ? 1 : 2) << i;
    ASSERT_EQ(other.calls.size(), 3u);
    for (const FakeDispatch::Call& call : other.calls) EXPECT_EQ(call.id, 9);

    // A name the object does not know is asked again each time: 438 both times.
    EXPECT_EQ(SkipFailure([&] { object.Get("Nope"); }), 438);
    EXPECT_EQ(SkipFailure([&] { object.Get("Nope"); }), 438);
    // The two lookups from before plus one for each failed try: a miss is not remembered, so a
    // member that appears later can be found.
    EXPECT_EQ(fake.namesAsked, 4);
    EXPECT_EQ(fake.calls.size(), 7u);
  }
  // Let go and reached anew, an object is asked again: another object may live there now.
  Wrapped(fake).Get("Value");
  // The wrappers ended with the block and what they had learnt went with them, so "Value" is
  // looked up once more: 4 + 1 = 5.
  EXPECT_EQ(fake.namesAsked, 5);
}

TEST_F(BridgeTest, ArgumentsGoLastFirstWithTheFlagsOfALateBoundCaller) {
  const Object object = Wrapped(fake);
  object.Get("Value", {int32_t{1}, "二", 3.5});
  object.Call("Other");
  object.Put("Value", int16_t{7});
  object.PutIndexed("Child", {"key"}, true);
  ASSERT_EQ(fake.calls.size(), 4u);

  // Get and Call send the same pair of flags, since a late-bound caller cannot tell whether a name
  // is a property or a method and leaves that to the server.
  const WORD getOrCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  EXPECT_EQ(fake.calls[0].id, 1);
  EXPECT_EQ(fake.calls[0].flags, getOrCall);
  // The call gave 1, "二", 3.5 and the server sees them reversed. The numbers in front are the
  // types: 5 is a double, 8 a string, 3 a 32-bit integer.
  EXPECT_EQ(fake.calls[0].args, (std::vector<std::string>{"5:3.5", "8:二", "3:1"}));
  EXPECT_TRUE(fake.calls[0].named.empty());

  EXPECT_EQ(fake.calls[1].id, 2);
  EXPECT_EQ(fake.calls[1].flags, getOrCall);
  EXPECT_TRUE(fake.calls[1].args.empty());

  EXPECT_EQ(fake.calls[2].flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(fake.calls[2].args, (std::vector<std::string>{"2:7"}));
  // COM wants the new value of a property passed as a named argument with this id; servers may
  // refuse a put without it.
  EXPECT_EQ(fake.calls[2].named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));

  EXPECT_EQ(fake.calls[3].id, 3);
  EXPECT_EQ(fake.calls[3].flags, DISPATCH_PROPERTYPUT);
  // Named arguments come first in rgvarg, so the new value is at place 0 and the index follows it.
  EXPECT_EQ(fake.calls[3].args[1], "8:key");
  EXPECT_EQ(fake.calls[3].args[0].substr(0, 3), "11:");
  EXPECT_EQ(fake.calls[3].named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
}

TEST_F(BridgeTest, AnObjectGoesByReferenceWhenAPlainPutIsRefused) {
  FakeDispatch other;
  // Accepts only an assignment by reference, as a property that holds an object may do; a plain
  // put is refused as an unknown member.
  fake.answer = [](const FakeDispatch::Call& call, VARIANT*, EXCEPINFO*) {
    return call.flags == DISPATCH_PROPERTYPUTREF ? S_OK : DISP_E_MEMBERNOTFOUND;
  };
  {
    const Object object = Wrapped(fake);
    object.Put("Value", Variant(Wrapped(other).ref()));
    // First the plain put, refused, then the same value once more by reference.
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(fake.calls[1].flags, DISPATCH_PROPERTYPUTREF);
    EXPECT_EQ(fake.calls[1].args[0].substr(0, 2), "9:");
    // A value that is not an object is not tried again.
    EXPECT_EQ(SkipFailure([&] { object.Put("Value", int32_t{1}); }), 438);
    // One call more, not two: for a number the refusal is final and becomes 438.
    EXPECT_EQ(fake.calls.size(), 3u);
  }
  // The argument's wrapper and the Variant made from it are gone, and neither of the two tries may
  // have kept a reference.
  EXPECT_EQ(other.References(), 1u);
  EXPECT_EQ(fake.References(), 1u);
}

TEST_F(BridgeTest, ObjectsReturnedAreOwnedByTheirWrappers) {
  FakeDispatch child;
  fake.answer = [&child](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO*) {
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = &child;
    // A returned object carries a reference that the receiver gives back. Without this the
    // receiver's release would take away the child's own reference.
    child.AddRef();
    return S_OK;
  };
  {
    const Object object = Wrapped(fake);
    // One reference is the fake's own, one the wrapper's.
    EXPECT_EQ(fake.References(), 2u);
    const Object got = object.GetObject("Child");
    const Object copy = got;
    // The copy shares the wrapper of the first, so the child counts its own reference and one
    // more, not two more.
    EXPECT_EQ(child.References(), 2u);
    // Read again while held: the same wrapper, so the same object.
    EXPECT_EQ(object.GetObject("Child"), got);
    // The second read brought another reference with it. Since the wrapper already there is used
    // again, that extra one has to be given back, and the count stays at 2.
    EXPECT_EQ(child.References(), 2u);
    got.Call("Value");
    EXPECT_EQ(child.calls.size(), 1u);
  }
  // The last wrapper of the block gives up its reference when it goes, for the returned child as
  // for the server it came from.
  EXPECT_EQ(child.References(), 1u);
  EXPECT_EQ(fake.References(), 1u);

  fake.answer = [](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO*) {
    V_VT(result) = VT_DISPATCH;
    // A null object is a valid answer: it becomes Nothing and not a failure. Only using it fails,
    // as the end of this test shows.
    V_DISPATCH(result) = nullptr;
    return S_OK;
  };
  const Object nothing = Wrapped(fake).GetObject("Child");
  EXPECT_TRUE(nothing.IsNothing());

  // An object handed back as IUnknown: used through its IDispatch, or 430 without one.
  fake.answer = [&child](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO*) {
    V_VT(result) = VT_UNKNOWN;
    // The same child under its more general type. The bridge has to ask it for IDispatch, and the
    // references taken on the way must all be returned by the next check.
    V_UNKNOWN(result) = &child;
    child.AddRef();
    return S_OK;
  };
  EXPECT_FALSE(Wrapped(fake).GetObject("Child").IsNothing());
  EXPECT_EQ(child.References(), 1u);
  fake.answer = [](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO*) {
    V_VT(result) = VT_UNKNOWN;
    // Has IEnumVARIANT but no IDispatch. It is handed over without an AddRef, so the reference it
    // was made with passes to the receiver.
    V_UNKNOWN(result) = new FakeEnum(0);
    return S_OK;
  };
  EXPECT_EQ(SkipFailure([&] { Wrapped(fake).Get("Child"); }), kClassNotAutomation);

  EXPECT_EQ(SkipFailure([&] { nothing.Get("Value"); }), err::kObjectMissing);
}

TEST_F(BridgeTest, ForEachWalksTheEnumerator) {
  fake.answer = [](const FakeDispatch::Call& call, VARIANT* result, EXCEPINFO*) {
    // Only the reserved enumerator id is answered, so Items has to use that id directly and not
    // look for a member by name.
    if (call.id != DISPID_NEWENUM) return DISP_E_MEMBERNOTFOUND;
    V_VT(result) = VT_UNKNOWN;
    V_UNKNOWN(result) = new FakeEnum(3);
    return S_OK;
  };
  const auto items = Wrapped(fake).Items();
  // The server is invoked once, for the enumerator; the items then come from the enumerator's
  // Next.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(items, (std::vector<Variant>{int32_t{10}, int32_t{20}, int32_t{30}}));

  fake.answer = [](const FakeDispatch::Call&, VARIANT*, EXCEPINFO*) {
    return DISP_E_MEMBERNOTFOUND;
  };
  // An object without an enumerator fails with the number of a missing member.
  EXPECT_EQ(SkipFailure([&] { Wrapped(fake).Items(); }), 438);
  fake.answer = [](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO*) {
    V_VT(result) = VT_I4;
    V_I4(result) = 1;
    return S_OK;
  };
  // A server that answers the enumerator id with a plain number cannot be walked either, and gives
  // the same 438.
  EXPECT_EQ(SkipFailure([&] { Wrapped(fake).Items(); }), 438);
}

// Retries come 100 ms apart and the last sleep is cut to what is left of the timeout. With 1000 ms
// that is the first call and ten retries, 11 attempts. With 250 ms the sleeps are 100, 100 and 50,
// so 4 attempts and exactly 250 ms slept. A number of 0 means the call was answered in the end.
TEST_F(BridgeTest, BusyRejectionsAreRetriedForTheBusyTimeout) {
  struct Case {
    const char* what;
    int rejections;  // -1: always
    uint32_t timeout;
    bool filterWaited;
    HRESULT rejection;
    size_t attempts;
    uint64_t slept;
    int32_t number;
    SCODE inException = 0;  // the rejection given inside an automation exception
  } cases[] = {
      {"three rejections, then an answer", 3, 1000, false, RPC_E_CALL_REJECTED, 4, 300, 0},
      {"rejected throughout", -1, 1000, false, RPC_E_CALL_REJECTED, 11, 1000,
       err::kCallRejected},
      {"a timeout that is not a whole number of steps", -1, 250, false, RPC_E_CALL_REJECTED,
       4, 250, err::kCallRejected},
      {"no busy timeout", -1, 0, false, RPC_E_CALL_REJECTED, 1, 0, err::kCallRejected},
      {"the message filter has waited already", -1, 1000, true, RPC_E_CALL_REJECTED, 1, 0,
       err::kCallRejected},
      {"retry later without our filter, then an answer", 2, 1000, false,
       RPC_E_SERVERCALL_RETRYLATER, 3, 200, 0},
      {"retry later without our filter throughout", -1, 1000, false,
       RPC_E_SERVERCALL_RETRYLATER, 11, 1000, err::kCallRejected},
      // Excel cannot take object-model calls for a moment: busy, not failure 50290.
      {"Excel not ready, then an answer", 2, 1000, false, kExcelNotReady, 3, 200, 0},
      {"Excel not ready throughout", -1, 1000, false, kExcelNotReady, 11, 1000,
       err::kCallRejected},
      {"Excel not ready inside an exception, then an answer", 5, 1000, false, DISP_E_EXCEPTION,
       6, 500, 0, kExcelNotReady},
      {"Excel not ready inside an exception throughout", -1, 1000, false, DISP_E_EXCEPTION, 11,
       1000, err::kCallRejected, kExcelNotReady},
      {"another exception is no rejection", -1, 1000, false, DISP_E_EXCEPTION, 1, 0, 1004,
       static_cast<SCODE>(0x800A03EC)},
      // scode 1 stands for "filled in late": the server's fill-in gives &H800AC472.
      {"Excel not ready inside an exception filled in late", -1, 1000, false, DISP_E_EXCEPTION,
       11, 1000, err::kCallRejected, 1},
  };
  for (const Case& c : cases) {
    FakeDispatch server;
    int left = c.rejections;
    server.answer = [&](const FakeDispatch::Call&, VARIANT* result, EXCEPINFO* info) {
      // A count of -1 never gets here, as only counts above 0 are lowered; such a server rejects
      // for good.
      if (left == 0) {
        V_VT(result) = VT_I4;
        V_I4(result) = 77;
        return S_OK;
      }
      if (left > 0) --left;
      // Set from within the call, as the message filter does when it stops waiting. The bridge
      // must then fail without a wait of its own, or the user would wait twice. The next row is
      // retried again although the test does not reset the flag, so the bridge has to clear it.
      if (c.filterWaited) policy->filterGaveUp = true;
      if (c.inException == 1) {
        // The server may leave the details to a function that the caller runs when it wants them.
        // The scode is still empty at this point, so a bridge that judged the exception before
        // calling it would find no sign of a busy server.
        info->pfnDeferredFillIn = [](EXCEPINFO* late) -> HRESULT {
          late->scode = kExcelNotReady;
          late->bstrDescription = SysAllocString(L"例外");
          return S_OK;
        };
      } else if (c.inException != 0) {
        info->scode = c.inException;
        // Each rejected attempt allocates another description, so retries have to free the strings
        // of the attempts they give up.
        info->bstrDescription = SysAllocString(L"例外");
      }
      return c.rejection;
    };
    policy->busyTimeoutMs = c.timeout;
    // Only the tally starts over; the clock runs on from row to row.
    slept = 0;
    Variant got;
    const int32_t number = SkipFailure([&] { got = Wrapped(server).Get("Value"); });
    EXPECT_EQ(number, c.number) << c.what;
    EXPECT_EQ(server.calls.size(), c.attempts) << c.what;
    EXPECT_EQ(slept, c.slept) << c.what;
    // After a failure got was never assigned, so the value is compared only where an answer came.
    if (c.number == 0) {
      EXPECT_EQ(got, Variant(int32_t{77})) << c.what;
    }
  }
}

TEST_F(BridgeTest, WithoutRaiseErrorTheUserMayGoOnWaiting) {
  policy->raiseError = false;
  int asked = 0;
  // Yes to the first question, no to the second.
  policy->keepWaiting = [&] { return ++asked == 1; };
  fake.answer = [](const FakeDispatch::Call&, VARIANT*, EXCEPINFO*) {
    return RPC_E_CALL_REJECTED;
  };
  EXPECT_EQ(SkipFailure([&] { Wrapped(fake).Call("Value"); }), err::kCallRejected);
  EXPECT_EQ(asked, 2);
  // Each round lasts the full 1000 ms and makes 11 attempts. After the yes the call is tried again
  // at once, without another sleep, so two rounds give 2000 ms and 22 calls, and only the second
  // question ends in the failure.
  EXPECT_EQ(slept, 2000u);
  EXPECT_EQ(fake.calls.size(), 22u);
}

// COM asks the filter what to do with a rejected call and how many milliseconds have passed since
// it was made. An answer of 100 or more means try again after that many milliseconds, and -1 means
// give up.
TEST_F(BridgeTest, MessageFilterRetriesLaterAnswersForTheBusyTimeout) {
  IMessageFilter* filter = NewBusyMessageFilter(policy);
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 0, SERVERCALL_RETRYLATER), 100u);
  // The timeout of 1000 is the first elapsed time that is too long: at 999 the filter still asks
  // for another try.
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 999, SERVERCALL_RETRYLATER), 100u);
  EXPECT_FALSE(policy->filterGaveUp);
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 1000, SERVERCALL_RETRYLATER),
            static_cast<DWORD>(-1));
  // Tells the bridge's own retry loop that the waiting has been done.
  EXPECT_TRUE(policy->filterGaveUp);
  // Reset by hand so that the next check shows the flag being set again, this time by an outright
  // rejection, which is given up even at 0 ms.
  policy->filterGaveUp = false;
  EXPECT_EQ(filter->RetryRejectedCall(nullptr, 0, SERVERCALL_REJECTED), static_cast<DWORD>(-1));
  EXPECT_TRUE(policy->filterGaveUp);
  // Calls coming in are accepted, so a server can call back into this program.
  EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_TOPLEVEL, nullptr, 0, nullptr),
            static_cast<DWORD>(SERVERCALL_ISHANDLED));
  filter->Release();
}

// MessagePending is asked while an outgoing call is waiting and a message arrives. A key or mouse
// press brings the notice only once the call has lasted longer than pendingTimeoutMs; before that
// the press stays in the queue, and afterwards it is taken out, so one press gives one notice.
TEST_F(BridgeTest, APressWhileACallWaitsTooLongShowsTheBusyNotice) {
  policy->pendingTimeoutMs = 1000;
  int notices = 0;
  policy->showBusyNotice = [&] { ++notices; };
  IMessageFilter* filter = NewBusyMessageFilter(policy);
  // Never shown; it only gives the posted messages a window in this thread's queue.
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  const auto pending = [&](DWORD elapsed) {
    return filter->MessagePending(nullptr, elapsed, PENDINGTYPE_TOPLEVEL);
  };

  PostMessageW(window, WM_KEYDOWN, 'A', 0);
  // 500 ms is within the limit, so the press is left alone. The call at 1500 finds the same press
  // still waiting.
  EXPECT_EQ(pending(500), static_cast<DWORD>(PENDINGMSG_WAITDEFPROCESS));
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(pending(1500), static_cast<DWORD>(PENDINGMSG_WAITNOPROCESS));
  EXPECT_EQ(notices, 1);
  // The press was taken: nothing more to tell.
  EXPECT_EQ(pending(2000), static_cast<DWORD>(PENDINGMSG_WAITDEFPROCESS));
  // The wait is longer still, but the queue holds no new press, so time alone does not repeat the
  // notice.
  EXPECT_EQ(notices, 1);
  PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
  pending(2500);
  EXPECT_EQ(notices, 2);
  // Other messages are no press of the user.
  PostMessageW(window, WM_APP, 0, 0);
  EXPECT_EQ(pending(3000), static_cast<DWORD>(PENDINGMSG_WAITDEFPROCESS));
  EXPECT_EQ(notices, 2);
  MSG message;
  // The filter may only take presses. This message must still be in the queue, where its window
  // can receive it later.
  EXPECT_TRUE(PeekMessageW(&message, window, WM_APP, WM_APP, PM_REMOVE));
  DestroyWindow(window);
  filter->Release();
}

// VARIANT to Variant, for the kinds that servers return.
TEST_F(BridgeTest, ValuesFromServersBecomeVariants) {
  // Numbers go to the nearest kind that holds them: a byte becomes a 16-bit integer, unsigned 16
  // bits a 32-bit one, and unsigned 32 bits stay an integer while they fit, so 1234 does and
  // 4000000000 becomes a double. Currency counts ten-thousandths, so 12345678 is 1234.5678. A cell
  // error keeps the low 16 bits of its code: 0x800A07FA gives 0x7FA = 2042.
  struct Case {
    const char* what;
    std::function<void(VARIANT&)> make;
    Variant expected;
  } cases[] = {
      {"empty", [](VARIANT&) {}, Variant()},
      {"null", [](VARIANT& v) { V_VT(&v) = VT_NULL; }, Variant(NullValue{})},
      {"true", [](VARIANT& v) { V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_TRUE; }, Variant(true)},
      {"byte", [](VARIANT& v) { V_VT(&v) = VT_UI1; V_UI1(&v) = 200; }, Variant(int16_t{200})},
      {"integer", [](VARIANT& v) { V_VT(&v) = VT_I2; V_I2(&v) = -5; }, Variant(int16_t{-5})},
      {"unsigned 16", [](VARIANT& v) { V_VT(&v) = VT_UI2; V_UI2(&v) = 65535; },
       Variant(int32_t{65535})},
      {"long", [](VARIANT& v) { V_VT(&v) = VT_I4; V_I4(&v) = -7; }, Variant(int32_t{-7})},
      {"small unsigned 32", [](VARIANT& v) { V_VT(&v) = VT_UI4; V_UI4(&v) = 1234; },
       Variant(int32_t{1234})},
      {"large unsigned 32", [](VARIANT& v) { V_VT(&v) = VT_UI4; V_UI4(&v) = 4000000000u; },
       Variant(4000000000.0)},
      {"64 bits", [](VARIANT& v) { V_VT(&v) = VT_I8; V_I8(&v) = 1LL << 40; },
       Variant(1099511627776.0)},
      {"single", [](VARIANT& v) { V_VT(&v) = VT_R4; V_R4(&v) = 0.5f; }, Variant(0.5)},
      {"currency", [](VARIANT& v) { V_VT(&v) = VT_CY; V_CY(&v).int64 = 12345678; },
       Variant(1234.5678)},
      {"decimal",
       [](VARIANT& v) {
         V_VT(&v) = VT_DECIMAL;
         VarDecFromR8(2.25, &V_DECIMAL(&v));
         // A DECIMAL lies over the whole VARIANT, type field included, so the conversion may have
         // overwritten the type; it is set again afterwards.
         V_VT(&v) = VT_DECIMAL;
       },
       Variant(2.25)},
      {"date", [](VARIANT& v) { V_VT(&v) = VT_DATE; V_DATE(&v) = 45292.5; },
       Variant(DateValue{45292.5})},
      {"text", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = SysAllocString(L"￥1,234"); },
       Variant("￥1,234")},
      {"null text", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = nullptr; }, Variant("")},
      {"cell error #N/A",
       [](VARIANT& v) { V_VT(&v) = VT_ERROR; V_ERROR(&v) = static_cast<SCODE>(0x800A07FA); },
       Variant(ErrorValue{2042})},
      {"missing argument",
       [](VARIANT& v) { V_VT(&v) = VT_ERROR; V_ERROR(&v) = DISP_E_PARAMNOTFOUND; },
       Variant(ErrorValue{static_cast<int32_t>(DISP_E_PARAMNOTFOUND)})},
      {"no object", [](VARIANT& v) { V_VT(&v) = VT_DISPATCH; V_DISPATCH(&v) = nullptr; },
       Variant(DispatchRef{})},
      {"array of texts",
       [](VARIANT& v) {
         SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
         LONG i = 0;
         BSTR a = SysAllocString(L"一");
         SafeArrayPutElement(array, &i, a);
         // The array keeps a copy of the string, so the one made here still has to be freed.
         SysFreeString(a);
         i = 1;
         BSTR b = SysAllocString(L"二");
         SafeArrayPutElement(array, &i, b);
         SysFreeString(b);
         V_VT(&v) = VT_ARRAY | VT_BSTR;
         V_ARRAY(&v) = array;
       },
       Variant(std::vector<Variant>{Variant("一"), Variant("二")})},
      {"a range's values: rows of columns",
       [](VARIANT& v) {
         SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 1}};  // 1 To 2, 1 To 3
         SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
         for (LONG row = 1; row <= 2; ++row)
           for (LONG column = 1; column <= 3; ++column) {
             // Indexes go in the order of the bounds, row first, and start at 1 as the bounds do.
             LONG index[2] = {row, column};
             VARIANT cell;
             VariantInit(&cell);
             V_VT(&cell) = VT_R8;
             // The value spells its place: 23 is row 2, column 3. Rows and columns swapped in the
             // conversion would show at once.
             V_R8(&cell) = row * 10 + column;
             SafeArrayPutElement(array, index, &cell);
           }
         V_VT(&v) = VT_ARRAY | VT_VARIANT;
         V_ARRAY(&v) = array;
       },
       Variant(std::vector<Variant>{
           Variant(std::vector<Variant>{Variant(11.0), Variant(12.0), Variant(13.0)}),
           Variant(std::vector<Variant>{Variant(21.0), Variant(22.0), Variant(23.0)})})},
  };
  for (const Case& c : cases) {
    VARIANT value;
    VariantInit(&value);
    c.make(value);
    EXPECT_EQ(FromVARIANT(value, policy), c.expected) << c.what;
    // By reference, as out-parameters and some servers give them.
    VARIANT reference;
    VariantInit(&reference);
    // The reference only points at value and owns nothing, so value alone is cleared at the end of
    // the round.
    V_VT(&reference) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&reference) = &value;
    EXPECT_EQ(FromVARIANT(reference, policy), c.expected) << c.what << " by reference";
    VariantClear(&value);
  }
  VARIANT number;
  VariantInit(&number);
  V_VT(&number) = VT_I4;
  V_I4(&number) = 3;
  VARIANT reference;
  // A reference straight to a 32-bit integer, not to another VARIANT: the type tells what the
  // pointer leads to, and the bridge has to read it accordingly.
  V_VT(&reference) = VT_BYREF | VT_I4;
  V_I4REF(&reference) = &V_I4(&number);
  EXPECT_EQ(FromVARIANT(reference, policy), Variant(int32_t{3}));
}

TEST_F(BridgeTest, VariantsGoToServersAsVariants) {
  struct Case {
    Variant value;
    std::string shown;
  } cases[] = {
      {Variant(), "0:"},
      {Variant(NullValue{}), "1:"},
      {Variant(true), "11:-1"},
      {Variant(int16_t{-3}), "2:-3"},
      {Variant(int32_t{70000}), "3:70000"},
      {Variant(0.25), "5:0.25"},
      {Variant("Ａ列"), "8:Ａ列"},
  };
  for (const Case& c : cases) {
    VARIANT out;
    // The target is not initialized, so ToVARIANT must write it without reading or clearing what
    // was there.
    ToVARIANT(c.value, out);
    // Only the beginning is compared, so for an empty value or a null just the type number counts.
    EXPECT_EQ(Describe(out).substr(0, c.shown.size()), c.shown);
    VariantClear(&out);
  }
  VARIANT out;
  ToVARIANT(Variant(ErrorValue{2042}), out);
  EXPECT_EQ(V_VT(&out), VT_ERROR);
  // The way back from a cell error: 2042 is 0x7FA, put under the 0x800A prefix that Excel's errors
  // carry.
  EXPECT_EQ(static_cast<uint32_t>(V_ERROR(&out)), 0x800A07FAu);
  // The target is used again without a clear between; an error, a date and a null object own no
  // memory, so nothing is lost.
  ToVARIANT(Variant(DateValue{1.5}), out);
  EXPECT_EQ(V_VT(&out), VT_DATE);
  EXPECT_EQ(V_DATE(&out), 1.5);
  ToVARIANT(Variant(DispatchRef{}), out);
  EXPECT_EQ(V_VT(&out), VT_DISPATCH);
  EXPECT_EQ(V_DISPATCH(&out), nullptr);

  ToVARIANT(Variant(std::vector<Variant>{Variant(int32_t{1}), Variant("b")}), out);
  // A list goes out as an array of VARIANTs, so each element can keep its own type, here an
  // integer beside a text.
  ASSERT_EQ(V_VT(&out), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(FromVARIANT(out, policy),
            Variant(std::vector<Variant>{Variant(int32_t{1}), Variant("b")}));
  // Frees the array together with the string in it.
  VariantClear(&out);

  // An object of another kind of desktop cannot be handed to a COM server.
  class Foreign : public Dispatch {
   public:
    // A Dispatch with no COM object behind it; its body does not matter, since the conversion has
    // to fail before calling it.
    Variant Invoke(std::string_view, InvokeKind, std::span<const Variant>) override {
      return {};
    }
  };
  // The failure is a type mismatch, so the script hears of the wrong object instead of the server
  // silently receiving Nothing.
  EXPECT_EQ(SkipFailure([&] { ToVARIANT(Variant(DispatchRef(std::make_shared<Foreign>())), out); }),
            err::kTypeMismatch);
}

}  // namespace
}  // namespace torvimo::platform::windows
