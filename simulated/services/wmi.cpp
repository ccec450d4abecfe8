// WMI over the desktop: the service of root\cimv2 with Win32_OperatingSystem and
// Win32_Process, queried with InstancesOf or a simple WQL SELECT.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::DispatchRef;
using platform::InvokeKind;
using platform::Variant;

namespace {

bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// ---- objects ----

class WmiObject : public platform::Dispatch {
 public:
  WmiObject(std::string className, std::map<std::string, Variant> properties)
      : className_(std::move(className)), properties_(std::move(properties)) {}

  const std::string& className() const { return className_; }
  // The property's value; nullptr when the class has no such property.
  const Variant* Property(std::string_view name) const {
    auto it = properties_.find(Lower(name));
    return it == properties_.end() ? nullptr : &it->second;
  }

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    if (kind != InvokeKind::Put) {
      if (const Variant* v = Property(member)) return *v;
      if (Variant result; CallMethod(member, args, result)) return result;
    }
    NoSuchMember();
  }

 protected:
  virtual bool CallMethod(std::string_view, std::span<const Variant>, Variant&) { return false; }

 private:
  std::string className_;
  std::map<std::string, Variant> properties_;  // lower-case names
};

class WmiProcess : public WmiObject {
 public:
  WmiProcess(std::shared_ptr<Services> services, const SimProcess& p)
      : WmiObject("Win32_Process",
                  {{"name", Variant(p.imageName)},
                   {"caption", Variant(p.imageName)},
                   {"processid", Variant(static_cast<int32_t>(p.pid))},
                   {"handle", Variant(std::to_string(p.pid))},
                   {"executablepath", Variant(p.imagePath)}}),
        services_(std::move(services)),
        pid_(p.pid) {}

 protected:
  bool CallMethod(std::string_view member, std::span<const Variant>, Variant& result) override {
    if (!SameName(member, "Terminate")) return false;
    if (services_->terminateThrows()) throw AutomationError(wbem::kFailed);
    SimProcess* p = services_->desktop().Process(pid_);
    if (p == nullptr || !p->running) throw AutomationError(wbem::kNotFound);
    if (p->refusesTerminate) {
      result = Variant(int32_t{2});  // access denied
      return true;
    }
    services_->desktop().EndProcess(pid_);
    result = Variant(int32_t{0});
    return true;
  }

 private:
  std::shared_ptr<Services> services_;
  ProcessId pid_;
};

// SWbemObjectSet: what a query found when it ran.
class WmiObjectSet : public platform::Dispatch {
 public:
  explicit WmiObjectSet(std::vector<DispatchRef> items) : items_(std::move(items)) {}

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant>) override {
    if (kind != InvokeKind::Put && SameName(member, "Count"))
      return Variant(static_cast<int32_t>(items_.size()));
    NoSuchMember();
  }

  std::vector<Variant> Enumerate() override {
    std::vector<Variant> out;
    ForEachItem([&](const Variant& item) { out.push_back(item); });
    return out;
  }

  void ForEachItem(const std::function<void(const Variant&)>& visit) override {
    size_t reached = 0;
    for (const DispatchRef& item : items_) {
      if (steppingFailsAfter_ && reached == *steppingFailsAfter_) throw AutomationError(wbem::kFailed);
      ++reached;
      visit(Variant(item));
    }
  }

 private:
  std::vector<DispatchRef> items_;
  std::optional<size_t> steppingFailsAfter_;

 public:
  void SetSteppingFailsAfter(std::optional<size_t> n) { steppingFailsAfter_ = n; }
};

// ---- the query ----

struct Condition {
  std::string property;
  bool equal = true;  // "=" or "<>"
  Variant literal;
};

struct Query {
  std::string className;
  std::optional<Condition> where;
};

class WqlReader {
 public:
  explicit WqlReader(std::string_view text) : text_(text) {}

  Query Read() {
    Query q;
    Keyword("SELECT");
    SkipBlanks();
    if (Peek() == '*') ++pos_;
    else {
      Name();
      while (SkipBlanks(), Peek() == ',') { ++pos_; Name(); }
    }
    Keyword("FROM");
    q.className = Name();
    SkipBlanks();
    if (pos_ < text_.size()) {
      Keyword("WHERE");
      Condition c;
      c.property = Name();
      SkipBlanks();
      if (Rest().starts_with("<>") || Rest().starts_with("!=")) { c.equal = false; pos_ += 2; }
      else if (Peek() == '=') ++pos_;
      else Fail();
      c.literal = Literal();
      q.where = std::move(c);
      SkipBlanks();
      if (pos_ < text_.size()) Fail();
    }
    return q;
  }

 private:
  [[noreturn]] static void Fail() { throw AutomationError(wbem::kInvalidQuery); }
  std::string_view Rest() const { return text_.substr(pos_); }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  std::string Name() {
    SkipBlanks();
    const size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    if (pos_ == start) Fail();
    return std::string(text_.substr(start, pos_ - start));
  }
  void Keyword(std::string_view word) {
    if (!SameName(Name(), word)) Fail();
  }
  Variant Literal() {
    SkipBlanks();
    const char quote = Peek();
    if (quote == '\'' || quote == '"') {
      const size_t close = text_.find(quote, pos_ + 1);
      if (close == std::string_view::npos) Fail();
      std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      return Variant(std::move(value));
    }
    const bool negative = Peek() == '-';
    if (negative) ++pos_;
    const size_t digits = pos_;
    double value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == digits || pos_ - digits > 18) Fail();
    return Variant(negative ? -value : value);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool Matches(const WmiObject& object, const Condition& c) {
  const Variant* value = object.Property(c.property);
  if (value == nullptr) throw AutomationError(wbem::kInvalidQuery);
  bool same;
  if (c.literal.IsString()) {
    same = value->IsString() ? SameName(value->AsString(), c.literal.AsString())
                             : platform::ToText(*value) == c.literal.AsString();
  } else {
    double number = 0;
    same = (value->IsNumber() || value->IsString()) &&
           platform::ParseLocaleNumber(platform::ToText(*value), number) &&
           number == c.literal.AsDouble();
  }
  return same == c.equal;
}

class WmiService : public platform::Dispatch {
 public:
  explicit WmiService(std::shared_ptr<Services> services) : services_(std::move(services)) {}

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "InstancesOf")) {
      CheckRunning();
      return Run(Query{platform::ToText(Arg(args, 0)), std::nullopt});
    }
    if (SameName(member, "ExecQuery")) {
      CheckRunning();
      if (HasArg(args, 1) && !SameName(platform::ToText(args[1]), "WQL"))
        throw AutomationError(static_cast<int32_t>(0x80041018u));  // WBEM_E_INVALID_QUERY_TYPE
      return Run(WqlReader(platform::ToText(Arg(args, 0))).Read());
    }
    NoSuchMember();
  }

 private:
  void CheckRunning() {
    Desktop& d = services_->desktop();
    if (!d.WmiAvailable() || d.WmiQueryFails()) throw AutomationError(wbem::kFailed);
  }

  Variant Run(const Query& q) {
    std::vector<std::shared_ptr<WmiObject>> all;
    if (SameName(q.className, "Win32_OperatingSystem")) all = OperatingSystems();
    else if (SameName(q.className, "Win32_Process")) all = Processes(q);
    else throw AutomationError(wbem::kInvalidClass);
    std::vector<DispatchRef> found;
    for (auto& object : all)
      if (!q.where || Matches(*object, *q.where)) found.push_back(object);
    auto set = std::make_shared<WmiObjectSet>(std::move(found));
    set->SetSteppingFailsAfter(services_->querySteppingFailsAfter());
    return Variant(DispatchRef(set));
  }

  std::vector<std::shared_ptr<WmiObject>> OperatingSystems() {
    const std::optional<uint32_t> build = services_->desktop().WmiBuild();
    if (!build) return {};
    const std::string caption =
        *build >= 22000 ? "Microsoft Windows 11 Pro" : "Microsoft Windows 10 Pro";
    return {std::make_shared<WmiObject>(
        "Win32_OperatingSystem",
        std::map<std::string, Variant>{{"buildnumber", Variant(std::to_string(*build))},
                                       {"caption", Variant(caption)},
                                       {"version", Variant("10.0." + std::to_string(*build))},
                                       {"csname", Variant("DESKTOP-TORVIMO")}})};
  }

  // The running processes, all of them or those of one image name.
  std::vector<std::shared_ptr<WmiObject>> Processes(const Query& q) {
    Desktop& d = services_->desktop();
    std::vector<SimProcess*> found;
    if (q.where && q.where->equal && SameName(q.where->property, "Name") && q.where->literal.IsString()) {
      found = d.RunningProcesses(q.where->literal.AsString());
    } else {
      for (SimProcess* p : d.Processes())
        if (p->running) found.push_back(p);
    }
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->pid < b->pid; });
    std::vector<std::shared_ptr<WmiObject>> out;
    for (SimProcess* p : found) out.push_back(std::make_shared<WmiProcess>(services_, *p));
    return out;
  }

  std::shared_ptr<Services> services_;
};

}  // namespace

bool IsWmiNamespaceMoniker(std::string_view moniker) { return StartsWithName(moniker, "winmgmts:"); }

bool IsWmiMoniker(std::string_view moniker) {
  if (!IsWmiNamespaceMoniker(moniker)) return false;
  std::string rest = Lower(moniker.substr(9));
  // A security setting such as {impersonationLevel=impersonate}!
  if (!rest.empty() && rest.front() == '{') {
    const size_t close = rest.find("}!");
    if (close == std::string::npos) return false;
    rest.erase(0, close + 2);
  }
  std::replace(rest.begin(), rest.end(), '/', '\\');
  for (std::string_view server : {"\\\\.", "\\\\localhost"}) {
    if (rest == server) return true;
    if (rest.starts_with(std::string(server) + "\\")) {
      rest.erase(0, server.size() + 1);
      break;
    }
  }
  return rest.empty() || rest == "root\\cimv2";
}

DispatchRef MakeWmiService(std::shared_ptr<Services> services) {
  return std::make_shared<WmiService>(std::move(services));
}

}  // namespace torvimo::sim
