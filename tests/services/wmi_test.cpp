// WMI: the monikers, the operating system's build number, the EXCEL.EXE processes and
// their termination, and WMI that is missing or failing.
#include <string>

#include "services_fixture.h"

namespace torvimo::sim {
namespace {

using platform::Object;
using platform::Variant;
namespace err = platform::err;

constexpr const char* kExcelQuery = "SELECT * FROM Win32_Process WHERE Name = 'EXCEL.EXE'";

class Wmi : public ServicesTest {
 protected:
  Object Service() { return host.GetMonikerObject("winmgmts:\\\\.\\root\\cimv2"); }
  int32_t ExcelCount() { return platform::ToLong(Service().GetObject("ExecQuery", {kExcelQuery}).Get("Count")); }
  // An EXCEL.EXE process with an "XLMAIN" window, as a running Excel has.
  ProcessId StartExcelProcess(bool visible = true) {
    const ProcessId p = desktop.StartProcess("EXCEL.EXE", kExcelImagePath);
    desktop.CreateWindow(p, "XLMAIN", "Excel", Rect{0, 0, 800, 600}, visible);
    return p;
  }
};

TEST_F(Wmi, MonikersOfTheLocalNamespace) {
  struct Case {
    const char* moniker;
    int32_t failure;
  };
  const Case cases[] = {
      {"winmgmts:", 0},
      {"WINMGMTS:", 0},
      {"winmgmts:\\\\.\\root\\cimv2", 0},
      {"winmgmts:\\\\.\\ROOT\\CIMV2", 0},
      {"winmgmts://./root/cimv2", 0},
      {"winmgmts:{impersonationLevel=impersonate}!\\\\.\\root\\cimv2", 0},
      {"winmgmts:root\\cimv2", 0},
      {"winmgmts:\\\\.\\root\\default", wbem::kInvalidNamespace},
      {"winmgmt:", kMonikerSyntax},
      {"", kMonikerSyntax},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureOf([&] { host.GetMonikerObject(c.moniker); }), c.failure) << c.moniker;
}

TEST_F(Wmi, OperatingSystemGivesTheConfiguredBuildAsText) {
  desktop.SetWindowsBuild(9200, 22631);
  const Object systems = Service().GetObject("InstancesOf", {"Win32_OperatingSystem"});
  EXPECT_EQ(systems.Get("Count"), Variant(int32_t{1}));
  const auto items = systems.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(platform::AsObject(items[0]).Get("BuildNumber"), Variant("22631"));
  EXPECT_EQ(platform::AsObject(items[0]).Get("buildnumber"), Variant("22631"));

  desktop.SetWindowsBuild(9200, std::nullopt);
  EXPECT_EQ(host.GetMonikerObject("winmgmts:").GetObject("InstancesOf", {"Win32_OperatingSystem"}).Items().size(), 0u);
}

TEST_F(Wmi, ProcessQueryCountsRunningExcelProcessesByName) {
  EXPECT_EQ(ExcelCount(), 0);
  const ProcessId first = StartExcelProcess();
  StartExcelProcess(false);
  desktop.StartProcess("notepad.exe", "C:\\Windows\\notepad.exe");
  EXPECT_EQ(ExcelCount(), 2);
  const Object lower = Service().GetObject("ExecQuery", {"select * from win32_process where name = 'excel.exe'"});
  EXPECT_EQ(lower.Get("Count"), Variant(int32_t{2}));
  const Object p = platform::AsObject(lower.Items().at(0));
  EXPECT_EQ(p.Get("Name"), Variant("EXCEL.EXE"));
  EXPECT_EQ(p.Get("ProcessId"), Variant(static_cast<int32_t>(first)));
  EXPECT_EQ(p.Get("Handle"), Variant(std::to_string(first)));
  desktop.EndProcess(first);
  EXPECT_EQ(ExcelCount(), 1);
}

TEST_F(Wmi, TerminateEndsTheProcessAndItsWindows) {
  const ProcessId excel = StartExcelProcess();
  const Object processes = Service().GetObject("ExecQuery", {kExcelQuery});
  const Object p = platform::AsObject(processes.Items().at(0));
  EXPECT_EQ(p.Call("Terminate"), Variant(int32_t{0}));
  EXPECT_FALSE(desktop.Process(excel)->running);
  EXPECT_EQ(desktop.TopLevelWindows().size(), 0u);
  EXPECT_EQ(ExcelCount(), 0);
  // Terminating it again finds no such process.
  EXPECT_EQ(FailureOf([&] { p.Call("Terminate"); }), wbem::kNotFound);
}

TEST_F(Wmi, TerminateRefusedOrThrowing) {
  const ProcessId refusing = StartExcelProcess();
  desktop.Process(refusing)->refusesTerminate = true;
  const Object p = platform::AsObject(Service().GetObject("ExecQuery", {kExcelQuery}).Items().at(0));
  EXPECT_EQ(p.Call("Terminate"), Variant(int32_t{2}));
  EXPECT_TRUE(desktop.Process(refusing)->running);

  desktop.Process(refusing)->refusesTerminate = false;
  services.SetTerminateThrows(true);
  EXPECT_EQ(FailureOf([&] { p.Call("Terminate"); }), wbem::kFailed);
  EXPECT_TRUE(desktop.Process(refusing)->running);
}

TEST_F(Wmi, UnavailableOrFailingWmi) {
  const Object service = Service();
  desktop.SetWmiQueryFails(true);
  EXPECT_EQ(FailureOf([&] { host.GetMonikerObject("winmgmts:"); }), 0);
  EXPECT_EQ(FailureOf([&] { service.Get("ExecQuery", {kExcelQuery}); }), wbem::kFailed);
  EXPECT_EQ(FailureOf([&] { service.Get("InstancesOf", {"Win32_OperatingSystem"}); }), wbem::kFailed);
  desktop.SetWmiQueryFails(false);
  desktop.SetWmiAvailable(false);
  EXPECT_EQ(FailureOf([&] { host.GetMonikerObject("winmgmts:"); }), wbem::kFailed);
  EXPECT_EQ(FailureOf([&] { host.GetMonikerObject("winmgmts:\\\\.\\root\\cimv2"); }), wbem::kFailed);
}

TEST_F(Wmi, QueriesOutsideTheSimpleFormAreRefused) {
  struct Case {
    const char* query;
    int32_t failure;
  };
  const Case cases[] = {
      {"SELECT Name, ProcessId FROM Win32_Process WHERE Name = \"EXCEL.EXE\"", 0},
      {"  SELECT   *   FROM   Win32_Process  ", 0},
      {"SELECT * FROM Win32_Process WHERE ProcessId = 1000", 0},
      {"SELECT * FROM Win32_Service", wbem::kInvalidClass},
      {"SELECT * Win32_Process", wbem::kInvalidQuery},
      {"SELECT * FROM Win32_Process WHERE Name = 'EXCEL.EXE", wbem::kInvalidQuery},
      {"SELECT * FROM Win32_Process WHERE Name LIKE 'EXCEL%'", wbem::kInvalidQuery},
      {"SELECT * FROM Win32_Process WHERE Colour = 'red'", wbem::kInvalidQuery},
      {"SELECT * FROM Win32_Process WHERE ProcessId = 99999999999999999999999", wbem::kInvalidQuery},
      {"SELECT * FROM Win32_Process WHERE ProcessId = -", wbem::kInvalidQuery},
      {"DELETE FROM Win32_Process", wbem::kInvalidQuery},
  };
  StartExcelProcess();
  for (const Case& c : cases)
    EXPECT_EQ(FailureOf([&] { Service().Get("ExecQuery", {c.query}); }), c.failure) << c.query;
}

TEST_F(Wmi, WhereComparesOtherPropertiesToo) {
  const ProcessId excel = StartExcelProcess();
  StartExcelProcess();
  const std::string byId = "SELECT * FROM Win32_Process WHERE ProcessId = " + std::to_string(excel);
  const Object found = Service().GetObject("ExecQuery", {Variant(byId)});
  ASSERT_EQ(found.Items().size(), 1u);
  EXPECT_EQ(platform::AsObject(found.Items()[0]).Get("ProcessId"), Variant(static_cast<int32_t>(excel)));
  const Object others = Service().GetObject("ExecQuery", {"SELECT * FROM Win32_Process WHERE Name <> 'EXCEL.EXE'"});
  // The test's own process is known by name.
  ASSERT_EQ(others.Items().size(), 1u);
  EXPECT_EQ(platform::AsObject(others.Items()[0]).Get("Name"), Variant("torvimo.exe"));
}

}  // namespace
}  // namespace torvimo::sim
