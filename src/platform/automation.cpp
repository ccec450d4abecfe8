#include "platform/automation.h"

#include <string>

namespace torvimo::platform {

namespace {
std::string DescribeNumber(int32_t number) {
  switch (number) {
    case err::kInvalidCall: return "Invalid procedure call or argument";
    case err::kOverflow: return "Overflow";
    case err::kTypeMismatch: return "Type mismatch";
    case err::kFileNotFound: return "File not found";
    case err::kObjectMissing: return "Object variable or With block variable not set";
    case err::kInvalidNull: return "Invalid use of Null";
    case err::kObjectRequired: return "Object required";
    case err::kCannotCreate: return "ActiveX component can't create object";
    case err::kNoSuchMember: return "Object doesn't support this property or method";
    case err::kExcelFailure: return "Application-defined or object-defined error";
    case err::kCallRejected: return "Call was rejected by callee";
    case err::kServerExecFailure: return "Server execution failed";
    case err::kServerUnavailable: return "The RPC server is unavailable";
    default: return "Automation error " + std::to_string(number);
  }
}
}  // namespace

AutomationError::AutomationError(int32_t number)
    : std::runtime_error(DescribeNumber(number)), number_(number) {}

std::vector<Variant> Dispatch::Enumerate() { throw AutomationError(err::kNoSuchMember); }

void Dispatch::ForEachItem(const std::function<void(const Variant&)>& visit) {
  for (const Variant& item : Enumerate()) visit(item);
}

namespace {
const DispatchRef& Target(const DispatchRef& ref) {
  if (!ref) throw AutomationError(err::kObjectMissing);
  return ref;
}
}  // namespace

Variant Object::Get(std::string_view member, std::initializer_list<Variant> args) const {
  return Target(ref_)->Invoke(member, InvokeKind::Get, std::span<const Variant>(args.begin(), args.size()));
}

Object Object::GetObject(std::string_view member, std::initializer_list<Variant> args) const {
  return AsObject(Get(member, args));
}

void Object::Put(std::string_view member, Variant value) const {
  const Variant args[] = {std::move(value)};
  Target(ref_)->Invoke(member, InvokeKind::Put, args);
}

void Object::PutIndexed(std::string_view member, std::initializer_list<Variant> args,
                        Variant value) const {
  std::vector<Variant> all(args);
  all.push_back(std::move(value));
  Target(ref_)->Invoke(member, InvokeKind::Put, all);
}

Variant Object::Call(std::string_view member, std::initializer_list<Variant> args) const {
  return Target(ref_)->Invoke(member, InvokeKind::Method,
                              std::span<const Variant>(args.begin(), args.size()));
}

std::vector<Variant> Object::Items() const { return Target(ref_)->Enumerate(); }

void Object::ForEach(const std::function<void(const Variant&)>& visit) const {
  Target(ref_)->ForEachItem(visit);
}

Object AsObject(const Variant& v) {
  if (v.IsObject()) return Object(v.AsDispatch());
  throw AutomationError(err::kObjectRequired);
}

const Object& ExcelGlobal::Application() {
  if (app_.IsNothing()) app_ = host_.GetActiveObject("Excel.Application");
  return app_;
}

}  // namespace torvimo::platform
