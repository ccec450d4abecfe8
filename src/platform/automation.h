// Late-bound automation: objects reached by member name, failures by number.
// Excel, the script host, the scripting runtime, WMI and the speech engine all
// come through here, on either desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace torvimo::platform {

// Failure numbers the program tells apart, and the ones the conversions raise.
namespace err {
inline constexpr int32_t kInvalidCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kObjectMissing = 91;     // object variable not set
inline constexpr int32_t kInvalidNull = 94;
inline constexpr int32_t kObjectRequired = 424;
inline constexpr int32_t kCannotCreate = 429;     // no such class, or no running instance
inline constexpr int32_t kNoSuchMember = 438;
inline constexpr int32_t kExcelFailure = 1004;    // Excel's object model refused
inline constexpr int32_t kCallRejected = static_cast<int32_t>(0x80010001u);       // busy
inline constexpr int32_t kServerExecFailure = static_cast<int32_t>(0x80080005u);  // start failed
inline constexpr int32_t kServerUnavailable = static_cast<int32_t>(0x800706BAu);  // server gone
// The object has been cut off from its clients: a closed workbook's, or any of an Excel
// that is quitting.
inline constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108u);  // RPC_E_DISCONNECTED
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
}  // namespace err

class AutomationError : public std::runtime_error {
 public:
  AutomationError(int32_t number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  explicit AutomationError(int32_t number);
  int32_t number() const { return number_; }

 private:
  int32_t number_;
};

enum class InvokeKind {
  Get,     // property read or method call with a result (DISPATCH_PROPERTYGET | DISPATCH_METHOD)
  Put,     // property write; the value is the last argument
  Method,  // method call whose result is not wanted
};

// An automation object. Member names are compared without regard to case.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) = 0;
  // For Each: the items of a collection. The default has none to give (438).
  virtual std::vector<Variant> Enumerate();
  // For Each one item at a time: visit runs as each item is reached, so a failure in
  // stepping on ends the walk after the items already visited. The default walks
  // what Enumerate gives.
  virtual void ForEachItem(const std::function<void(const Variant&)>& visit);
};

// A reference to an automation object, or Nothing. Every call on Nothing fails
// with 91, as it does for a late-bound caller.
class Object {
 public:
  Object() = default;
  explicit Object(DispatchRef ref) : ref_(std::move(ref)) {}

  bool IsNothing() const { return ref_ == nullptr; }
  const DispatchRef& ref() const { return ref_; }
  void Release() { ref_.reset(); }

  Variant Get(std::string_view member, std::initializer_list<Variant> args = {}) const;
  Object GetObject(std::string_view member, std::initializer_list<Variant> args = {}) const;
  void Put(std::string_view member, Variant value) const;
  void PutIndexed(std::string_view member, std::initializer_list<Variant> args, Variant value) const;
  Variant Call(std::string_view member, std::initializer_list<Variant> args = {}) const;
  std::vector<Variant> Items() const;
  void ForEach(const std::function<void(const Variant&)>& visit) const;

  bool operator==(const Object& other) const { return ref_ == other.ref_; }

 private:
  DispatchRef ref_;
};

// The object a Variant holds; 424 when it holds something else. Nothing gives Nothing.
Object AsObject(const Variant& v);

// Making and finding automation objects, and the automation runtime's handling of
// servers that reject calls because they are busy.
class AutomationHost {
 public:
  virtual ~AutomationHost() = default;
  // A new instance of the class; 429 when the class is unknown, &H80080005 when its
  // server fails to start. A new "Excel.Application" is always a new Excel process.
  virtual Object CreateObject(std::string_view progId) = 0;
  // The running instance of the class (running object table); 429 when none runs.
  // Excel enters the table late after the user starts it: while a visible Excel main
  // window shows, Windows' implementation asks again for a few seconds first.
  virtual Object GetActiveObject(std::string_view progId) = 0;
  // An object named by a moniker, such as "winmgmts:" or "winmgmts:\\.\root\cimv2".
  virtual Object GetMonikerObject(std::string_view moniker) = 0;

  // A call that the server rejects as busy is retried for the busy timeout; then, with
  // raise-error on, it fails with &H80010001 instead of a busy dialogue.
  virtual void SetServerBusyRaiseError(bool raise) = 0;
  virtual void SetServerBusyTimeout(uint32_t milliseconds) = 0;
  // After this long waiting for an answer, a key or mouse press of the user shows the
  // platform's notice that the other program is busy.
  virtual void SetRequestPendingTimeout(uint32_t milliseconds) = 0;
};

// Excel's application-level global object: attached to the running Excel on first use
// and kept for the run. A failed attach (429) is not kept, so the next use tries again.
class ExcelGlobal {
 public:
  explicit ExcelGlobal(AutomationHost& host) : host_(host) {}
  const Object& Application();
  bool IsAttached() const { return !app_.IsNothing(); }

 private:
  AutomationHost& host_;
  Object app_;
};

}  // namespace torvimo::platform
