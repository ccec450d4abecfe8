// The automation bridge against the COM servers that Wine really has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "failure_regimes.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows/com_errors.h"
#include "platform/windows/win32_text.h"
#include "win32_test_support.h"

namespace torvimo::platform::windows {
namespace {

using torvimo::testing::StartHelper;
using torvimo::testing::TestProgramPath;
using torvimo::testing::UniqueName;
using torvimo::testing::WaitForExit;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}


class AutomationOnWine : public ::testing::Test {
 protected:
  std::unique_ptr<AutomationHost> host = MakeAutomationHost();
};

TEST_F(AutomationOnWine, ScriptHostGivesTheDesktopFolder) {
  const Object shell = host->CreateObject("WScript.Shell");
  const Variant desktop = shell.Get("SpecialFolders", {"Desktop"});
  ASSERT_TRUE(desktop.IsString());
  const std::string path = desktop.AsString();
  ASSERT_GE(path.size(), 8u) << path;
  EXPECT_EQ(path.substr(path.size() - 8), "\\Desktop") << path;
  EXPECT_EQ(path[1], ':') << path;
}

TEST_F(AutomationOnWine, FileSystemObjectTellsWhetherAFileExists) {
  const Object files = host->CreateObject("Scripting.FileSystemObject");
  const std::string self = WideToUtf8(TestProgramPath());
  EXPECT_EQ(files.Get("FileExists", {self}), Variant(true));
  EXPECT_EQ(files.Get("FileExists", {self + ".missing"}), Variant(false));
  // A folder is not a file.
  const std::string folder = self.substr(0, self.find_last_of('\\'));
  EXPECT_EQ(files.Get("FileExists", {folder}), Variant(false));
}

TEST_F(AutomationOnWine, MissingMemberFailsWith438) {
  const Object files = host->CreateObject("Scripting.FileSystemObject");
  EXPECT_EQ(SkipFailure([&] { files.Get("NoSuchMember"); }), err::kNoSuchMember);
  EXPECT_EQ(SkipFailure([&] { files.Put("NoSuchMember", 1); }), err::kNoSuchMember);
}

TEST_F(AutomationOnWine, ClassesThatCannotBeMadeFailWith429) {
  struct Case {
    const char* what;
    std::function<void()> step;
  } cases[] = {
      {"CreateObject Excel.Application", [&] { host->CreateObject("Excel.Application"); }},
      {"GetActiveObject Excel.Application", [&] { host->GetActiveObject("Excel.Application"); }},
      {"CreateObject of an unknown class", [&] { host->CreateObject("Torvimo.NoSuchClass"); }},
      {"GetActiveObject of a class with no instance",
       [&] { host->GetActiveObject("Scripting.Dictionary"); }},
      {"a moniker that names nothing", [&] { host->GetMonikerObject("torvimo-nothing:x"); }},
  };
  for (const Case& c : cases) EXPECT_EQ(SkipFailure(c.step), err::kCannotCreate) << c.what;
}

TEST_F(AutomationOnWine, OperatingSystemBuildNumberThroughWmi) {
  const Object service = host->GetMonikerObject("winmgmts:");
  const Object systems = service.GetObject("InstancesOf", {"Win32_OperatingSystem"});
  const auto items = systems.Items();
  ASSERT_EQ(items.size(), 1u);
  const Variant build = AsObject(items[0]).Get("BuildNumber");
  ASSERT_TRUE(build.IsString());
  ASSERT_FALSE(build.AsString().empty());
  EXPECT_TRUE(std::all_of(build.AsString().begin(), build.AsString().end(),
                          [](char c) { return c >= '0' && c <= '9'; }))
      << build.AsString();
  EXPECT_GE(ToLong(build), 7601);
}

// A copy of this program under a name of its own, waiting until it is told to end.
class HelperCopy {
 public:
  HelperCopy() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    name_ = UniqueName(L"torvimo_probe_") + L".exe";
    path_ = std::wstring(temp) + name_;
    event_ = UniqueName(L"torvimo-probe-");
    started_ = CreateEventW(nullptr, TRUE, FALSE, (event_ + L".started").c_str());
    finish_ = CreateEventW(nullptr, TRUE, FALSE, (event_ + L".finish").c_str());
    if (CopyFileW(TestProgramPath().c_str(), path_.c_str(), FALSE))
      process_ = StartHelper(path_, L"wait", event_);
    if (process_ != nullptr) running_ = WaitForSingleObject(started_, 30000) == WAIT_OBJECT_0;
  }
  ~HelperCopy() {
    SetEvent(finish_);
    if (process_ != nullptr) {
      WaitForExit(process_, 30000);
      CloseHandle(process_);
    }
    CloseHandle(started_);
    CloseHandle(finish_);
    DeleteFileW(path_.c_str());
  }
  bool running() const { return running_; }
  std::string name() const { return WideToUtf8(name_); }
  HANDLE process() const { return process_; }

 private:
  std::wstring name_, path_, event_;
  HANDLE started_ = nullptr, finish_ = nullptr, process_ = nullptr;
  bool running_ = false;
};

TEST_F(AutomationOnWine, ProcessQueryCountsAndWalksTheProcessesOfAName) {
  HelperCopy helper;
  ASSERT_TRUE(helper.running());
  const Object service = host->GetMonikerObject("winmgmts:\\\\.\\root\\cimv2");
  const std::string query =
      "SELECT * FROM Win32_Process WHERE Name = '" + helper.name() + "'";
  const Object processes = service.GetObject("ExecQuery", {query});
  EXPECT_EQ(processes.Get("Count"), Variant(int32_t{1}));
  const auto items = processes.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Lower(ToText(AsObject(items[0]).Get("Name"))), Lower(helper.name()));
  EXPECT_EQ(ToLong(AsObject(items[0]).Get("ProcessId")),
            static_cast<int32_t>(GetProcessId(helper.process())));

  const Object none = service.GetObject(
      "ExecQuery", {"SELECT * FROM Win32_Process WHERE Name = 'torvimo-no-such.exe'"});
  EXPECT_EQ(none.Get("Count"), Variant(int32_t{0}));
  EXPECT_TRUE(none.Items().empty());
}

TEST_F(AutomationOnWine, TerminateOfAProcessFailsAsAnErrorOrEndsIt) {
  HelperCopy helper;
  ASSERT_TRUE(helper.running());
  const Object service = host->GetMonikerObject("winmgmts:\\\\.\\root\\cimv2");
  const auto items =
      service
          .GetObject("ExecQuery",
                     {"SELECT * FROM Win32_Process WHERE Name = '" + helper.name() + "'"})
          .Items();
  ASSERT_EQ(items.size(), 1u);
  const int32_t number = SkipFailure([&] { AsObject(items[0]).Call("Terminate"); });
  if (number != 0) {
    // Wine has no Terminate method: the name is unknown to its objects.
    EXPECT_EQ(number, err::kNoSuchMember);
    EXPECT_EQ(WaitForSingleObject(helper.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  } else {
    EXPECT_EQ(WaitForSingleObject(helper.process(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

TEST_F(AutomationOnWine, SpeechMembersFailWithANumber) {
  Object voice;
  const int32_t created = SkipFailure([&] { voice = host->CreateObject("SAPI.SpVoice"); });
  if (created != 0) {
    EXPECT_EQ(created, err::kCannotCreate);
    return;
  }
  for (const char* member : {"GetVoices", "Rate", "Volume", "Voice"}) {
    const int32_t number = SkipFailure([&] { voice.Get(member); });
    // Wine's voice implements none of them (E_NOTIMPL); Windows answers.
    if (number != 0) {
      EXPECT_EQ(number, err::kNotImplemented) << member;
    }
  }
  const int32_t spoken = SkipFailure([&] { voice.Call("Speak", {"", int32_t{3}}); });
  EXPECT_TRUE(spoken == 0 || spoken == err::kNotImplemented) << spoken;
}

TEST_F(AutomationOnWine, DictionaryRoundTripsEveryKindOfValue) {
  const Object dictionary = host->CreateObject("Scripting.Dictionary");
  const Object files = host->CreateObject("Scripting.FileSystemObject");
  struct Case {
    const char* key;
    Variant value;
  } cases[] = {
      {"empty", Variant()},
      {"null", Variant(NullValue{})},
      {"true", Variant(true)},
      {"false", Variant(false)},
      {"integer", Variant(int16_t{-12})},
      {"long", Variant(int32_t{2147483647})},
      {"double", Variant(1234.5)},
      {"date", Variant(DateValue{45292.75})},
      {"text", Variant("貼り付けテキスト\r\n終わり")},
      {"empty text", Variant("")},
      {"error", Variant(ErrorValue{2042})},
      {"array", Variant(std::vector<Variant>{Variant(int32_t{1}), Variant("二"), Variant(3.5)})},
  };
  for (const Case& c : cases) dictionary.Call("Add", {c.key, c.value});
  EXPECT_EQ(dictionary.Get("Count"), Variant(static_cast<int32_t>(std::size(cases))));
  for (const Case& c : cases) EXPECT_EQ(dictionary.Get("Item", {c.key}), c.value) << c.key;

  // Keys: an array; For Each over the dictionary gives the keys too.
  const Variant keys = dictionary.Call("Keys");
  ASSERT_EQ(keys.kind(), Variant::Kind::Array);
  ASSERT_EQ(keys.AsArray().size(), std::size(cases));
  const auto walked = dictionary.Items();
  ASSERT_EQ(walked.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(keys.AsArray()[i], Variant(cases[i].key));
    EXPECT_EQ(walked[i], Variant(cases[i].key));
  }

  // An indexed put, and an object stored and used again.
  dictionary.PutIndexed("Item", {"long"}, Variant(int32_t{5}));
  EXPECT_EQ(dictionary.Get("Item", {"long"}), Variant(int32_t{5}));
  dictionary.PutIndexed("Item", {"object"}, Variant(files.ref()));
  const Object back = AsObject(dictionary.Get("Item", {"object"}));
  ASSERT_FALSE(back.IsNothing());
  EXPECT_EQ(back, files) << "the same object, as COM tells it by its IUnknown";
  EXPECT_EQ(back.Get("FileExists", {WideToUtf8(TestProgramPath())}), Variant(true));
  EXPECT_EQ(dictionary.Get("Exists", {"nothing here"}), Variant(false));
}

TEST_F(AutomationOnWine, DictionaryFailuresComeWithTheirNumbers) {
  const Object dictionary = host->CreateObject("Scripting.Dictionary");
  dictionary.Call("Add", {"a", int32_t{1}});
  // Scripting's own errors are 0x800Axxxx: a key twice is 457, a missing key 32811.
  EXPECT_EQ(SkipFailure([&] { dictionary.Call("Add", {"a", int32_t{2}}); }), 457);
  EXPECT_EQ(SkipFailure([&] { dictionary.Call("Remove", {"zzz"}); }), 32811);
  EXPECT_EQ(SkipFailure([&] { dictionary.Call("Add"); }), kWrongArgumentCount);
}

}  // namespace
}  // namespace torvimo::platform::windows
