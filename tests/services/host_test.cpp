// The automation host's class table, its busy-server handling on the virtual clock,
// the proxies' identity and counting, and the services' life with their desktop.
#include <optional>
#include <string>

#include "services_fixture.h"

namespace torvimo::sim {
namespace {

using platform::DispatchRef;
using platform::InvokeKind;
using platform::Object;
using platform::Variant;
namespace err = platform::err;

TEST_F(ServicesTest, ClassTableKnowsItsClassesWithoutRegardToCase) {
  struct Case {
    const char* progId;
    int32_t failure;
  };
  const Case cases[] = {
      {"WScript.Shell", 0},
      {"wscript.SHELL", 0},
      {"Scripting.FileSystemObject", 0},
      {"SCRIPTING.filesystemobject", 0},
      {"SAPI.SpVoice", 0},
      {"sapi.spvoice", 0},
      {"Word.Application", err::kCannotCreate},
      {"WScript.Shell2", err::kCannotCreate},
      {"", err::kCannotCreate},
  };
  for (const Case& c : cases) {
    Object made;
    EXPECT_EQ(FailureOf([&] { made = host.CreateObject(c.progId); }), c.failure) << c.progId;
    EXPECT_EQ(made.IsNothing(), c.failure != 0) << c.progId;
  }
}

TEST_F(ServicesTest, ExcelThatIsNotInstalledCannotBeCreatedNorFound) {
  desktop.excel().SetInstalled(false);
  EXPECT_EQ(FailureOf([&] { host.CreateObject("Excel.Application"); }), err::kCannotCreate);
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
}

TEST_F(ServicesTest, NoRunningExcelAndOtherClassesAreNotInTheRunningObjectTable) {
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("Excel.Application"); }), err::kCannotCreate);
  EXPECT_EQ(FailureOf([&] { host.GetActiveObject("WScript.Shell"); }), err::kCannotCreate);
}

// A server of the tests' own: rejects every call as busy until a virtual moment, and
// hands out a child object and whatever it was given.
class BusyServer : public platform::Dispatch {
 public:
  BusyServer(Desktop& desktop, Millis busyUntil) : desktop_(desktop), busyUntil_(busyUntil) {}
  Variant Invoke(std::string_view member, InvokeKind, std::span<const Variant> args) override {
    ++attempts;
    if (desktop_.Now() < busyUntil_) throw platform::AutomationError(err::kCallRejected);
    if (member == "Child") {
      if (!child) child = std::make_shared<BusyServer>(desktop_, busyUntil_);
      return Variant(DispatchRef(child));
    }
    if (member == "Echo") {
      received = args[0];
      return args[0];
    }
    return Variant(int32_t{7});
  }
  std::vector<Variant> Enumerate() override {
    ++attempts;
    if (desktop_.Now() < busyUntil_) throw platform::AutomationError(err::kCallRejected);
    return {Variant(DispatchRef(std::make_shared<BusyServer>(desktop_, busyUntil_)))};
  }
  void BusyUntil(Millis when) { busyUntil_ = when; }

  int attempts = 0;
  std::shared_ptr<BusyServer> child;
  Variant received;

 private:
  Desktop& desktop_;
  Millis busyUntil_;
};

class BusyHandling : public ServicesTest {
 protected:
  std::shared_ptr<BusyServer> server = std::make_shared<BusyServer>(desktop, 0);
  void SetUp() override {
    services.RegisterClass("Test.Busy", [this] { return DispatchRef(server); });
  }
};

TEST_F(BusyHandling, RejectedCallsAreRetriedUntilTheTimeoutThenFail) {
  struct Case {
    const char* name;
    std::optional<bool> raiseError;   // nullopt: never set
    std::optional<uint32_t> timeout;  // nullopt: never set
    Millis busyFor;
    int32_t failure;
    Millis elapsed;
  };
  const Case cases[] = {
      {"shorter than the timeout", true, 1000, 450, 0, 500},
      {"longer than the timeout", true, 1000, 5000, err::kCallRejected, 1000},
      {"ends just at the timeout", true, 1000, 1000, 0, 1000},
      {"timeout not a step multiple", true, 250, 5000, err::kCallRejected, 250},
      {"raise-error on, default timeout", true, std::nullopt, 20000, err::kCallRejected, kDefaultBusyTimeout},
      {"nothing set: default timeout", std::nullopt, std::nullopt, 20000, err::kCallRejected, kDefaultBusyTimeout},
      {"nothing set, shorter than default", std::nullopt, std::nullopt, 9950, 0, 10000},
      {"raise-error off: default timeout", false, 1000, 5000, 0, 5000},
      {"not busy at all", true, 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Desktop d;
    const ProcessId p = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
    platform::AutomationHost& h = d.PlatformFor(p).automation;
    auto busy = std::make_shared<BusyServer>(d, 0);
    ServicesOf(d).RegisterClass("Test.Busy", [busy] { return DispatchRef(busy); });
    if (c.raiseError) h.SetServerBusyRaiseError(*c.raiseError);
    if (c.timeout) h.SetServerBusyTimeout(*c.timeout);
    const Object object = h.CreateObject("Test.Busy");
    d.AdvanceClock(5);
    busy->BusyUntil(d.Now() + c.busyFor);
    const Millis start = d.Now();
    EXPECT_EQ(FailureOf([&] { object.Get("Value"); }), c.failure) << c.name;
    EXPECT_EQ(d.Now() - start, c.elapsed) << c.name;
  }
}

TEST_F(BusyHandling, ObjectsReachedFromAServedObjectAreRetriedToo) {
  host.SetServerBusyRaiseError(true);
  host.SetServerBusyTimeout(1000);
  const Object object = host.CreateObject("Test.Busy");
  const Object child = object.GetObject("Child");
  server->child->BusyUntil(desktop.Now() + 300);
  Millis start = desktop.Now();
  EXPECT_EQ(child.Get("Value"), Variant(int32_t{7}));
  EXPECT_EQ(desktop.Now() - start, 300u);

  server->BusyUntil(desktop.Now() + 250);
  start = desktop.Now();
  const std::vector<Variant> items = object.Items();
  EXPECT_EQ(desktop.Now() - start, 300u);
  ASSERT_EQ(items.size(), 1u);
  const Object item = platform::AsObject(items[0]);
  EXPECT_EQ(dynamic_cast<BusyServer*>(item.ref().get()), nullptr);  // a proxy, served like the rest
  EXPECT_EQ(item.Get("Value"), Variant(int32_t{7}));
}

TEST_F(BusyHandling, EachCallCountsOnceHoweverOftenItIsRetried) {
  host.SetServerBusyRaiseError(true);
  host.SetServerBusyTimeout(1000);
  const Object object = host.CreateObject("Test.Busy");
  services.ResetAutomationCalls();
  server->BusyUntil(desktop.Now() + 350);
  object.Get("Value");
  object.Get("Value");
  EXPECT_EQ(services.AutomationCalls(), 2u);
  EXPECT_EQ(services.BusyRetries(), 4u);
  EXPECT_EQ(server->attempts, 6);
  services.ResetAutomationCalls();
  EXPECT_EQ(services.AutomationCalls(), 0u);
  host.CreateObject("WScript.Shell");
  EXPECT_EQ(services.AutomationCalls(), 1u);
}

TEST_F(BusyHandling, OtherFailuresAreNotRetried) {
  services.RegisterClass("Test.Failing", [this] {
    struct Failing : platform::Dispatch {
      Variant Invoke(std::string_view, InvokeKind, std::span<const Variant>) override {
        throw platform::AutomationError(err::kExcelFailure);
      }
    };
    return DispatchRef(std::make_shared<Failing>());
  });
  const Object object = host.CreateObject("Test.Failing");
  const Millis start = desktop.Now();
  EXPECT_EQ(FailureOf([&] { object.Get("Value"); }), err::kExcelFailure);
  EXPECT_EQ(desktop.Now(), start);
  EXPECT_EQ(services.BusyRetries(), 0u);
}

TEST_F(BusyHandling, SettingsAreKeptPerProcessAndRecordedInOrder) {
  host.SetServerBusyRaiseError(true);
  host.SetRequestPendingTimeout(1000);
  host.SetServerBusyTimeout(1000);
  const BusySettings s = services.Busy(pid);
  EXPECT_TRUE(s.raiseError);
  EXPECT_EQ(s.timeout, 1000u);
  EXPECT_EQ(s.requestPendingTimeout, 1000u);
  const BusySettings other = services.Busy(pid + 1);
  EXPECT_FALSE(other.raiseError);
  EXPECT_FALSE(other.timeout.has_value());
  using Setting = BusySettingsCall::Setting;
  const auto& calls = services.BusySettingsCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].setting, Setting::RaiseError);
  EXPECT_EQ(calls[0].value, 1u);
  EXPECT_EQ(calls[1].setting, Setting::RequestPendingTimeout);
  EXPECT_EQ(calls[2].setting, Setting::Timeout);
  EXPECT_EQ(calls[2].pid, pid);
}

TEST_F(BusyHandling, AnObjectKeepsItsIdentityThroughTheHost) {
  const Object object = host.CreateObject("Test.Busy");
  EXPECT_EQ(object, host.CreateObject("Test.Busy"));
  const Object child = object.GetObject("Child");
  EXPECT_EQ(child, object.GetObject("Child"));
  EXPECT_NE(child.ref(), DispatchRef(server->child));  // the client holds a proxy
  // Handed back, the server gets its own object, and the client gets its proxy again.
  const Variant echoed = object.Get("Echo", {Variant(child.ref())});
  EXPECT_EQ(server->received.AsDispatch(), DispatchRef(server->child));
  EXPECT_EQ(platform::AsObject(echoed), child);
}

TEST(ServicesLife, ANewDesktopGetsServicesOfItsOwn) {
  std::optional<Desktop> d;
  d.emplace();
  Services* first = &ServicesOf(*d);
  ServicesOf(*d).SetSpeechFails(true);
  ProcessId p = d->StartProcess("torvimo.exe", "C:\\torvimo.exe");
  d->PlatformFor(p).automation.CreateObject("WScript.Shell");
  EXPECT_EQ(ServicesOf(*d).AutomationCalls(), 1u);
  EXPECT_EQ(&ServicesOf(*d), first);
  d.reset();
  d.emplace();  // very likely at the same address
  EXPECT_EQ(ServicesOf(*d).AutomationCalls(), 0u);
  EXPECT_FALSE(ServicesOf(*d).speechFails());
  p = d->StartProcess("torvimo.exe", "C:\\torvimo.exe");
  const Object voice = d->PlatformFor(p).automation.CreateObject("SAPI.SpVoice");
  EXPECT_EQ(FailureOf([&] { voice.Get("Rate"); }), 0);
}

}  // namespace
}  // namespace torvimo::sim
