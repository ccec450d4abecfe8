// The Windows Script Host's shell object and the scripting runtime's file-system
// object, over the desktop's folders and files.
#include <utility>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

using platform::DispatchRef;
using platform::InvokeKind;
using platform::Variant;

namespace {

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// The special folders of the desktop's user; unknown names give "", as the shell does.
std::string SpecialFolder(Desktop& d, const std::string& name) {
  const std::string profile = ParentOf(d.DesktopFolder());  // C:\Users\user
  const std::string roaming = profile + "\\AppData\\Roaming";
  const std::string startMenu = roaming + "\\Microsoft\\Windows\\Start Menu";
  const std::string allStartMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
  static const char* const kNames[] = {
      "Desktop", "AllUsersDesktop", "MyDocuments", "AppData", "Favorites", "Fonts",
      "NetHood", "PrintHood", "Programs", "Recent", "SendTo", "StartMenu", "Startup",
      "Templates", "AllUsersStartMenu", "AllUsersPrograms", "AllUsersStartup"};
  const std::string paths[] = {
      d.DesktopFolder(),
      "C:\\Users\\Public\\Desktop",
      profile + "\\Documents",
      roaming,
      profile + "\\Favorites",
      "C:\\Windows\\Fonts",
      roaming + "\\Microsoft\\Windows\\Network Shortcuts",
      roaming + "\\Microsoft\\Windows\\Printer Shortcuts",
      startMenu + "\\Programs",
      roaming + "\\Microsoft\\Windows\\Recent",
      roaming + "\\Microsoft\\Windows\\SendTo",
      startMenu,
      startMenu + "\\Programs\\Startup",
      roaming + "\\Microsoft\\Windows\\Templates",
      allStartMenu,
      allStartMenu + "\\Programs",
      allStartMenu + "\\Programs\\Startup"};
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (SameName(name, kNames[i])) return paths[i];
  return "";
}

// WshSpecialFolders: SpecialFolders without an argument.
class SpecialFolders : public platform::Dispatch {
 public:
  explicit SpecialFolders(Desktop& desktop) : d_(desktop) {}
  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "Item") || member.empty())
      return Variant(SpecialFolder(d_, platform::ToText(Arg(args, 0))));
    if (SameName(member, "Count") || SameName(member, "length")) return Variant(int32_t{17});
    NoSuchMember();
  }

 private:
  Desktop& d_;
};

class ScriptShell : public platform::Dispatch {
 public:
  explicit ScriptShell(Desktop& desktop) : d_(desktop) {}
  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "SpecialFolders")) {
      // SpecialFolders("Desktop") reaches the collection's Item in one call.
      if (!args.empty()) return Variant(SpecialFolder(d_, platform::ToText(args[0])));
      return Variant(DispatchRef(std::make_shared<SpecialFolders>(d_)));
    }
    NoSuchMember();
  }

 private:
  Desktop& d_;
};

class FileSystemObject : public platform::Dispatch {
 public:
  explicit FileSystemObject(Desktop& desktop) : d_(desktop) {}
  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override {
    if (kind == InvokeKind::Put) NoSuchMember();
    if (SameName(member, "FileExists")) return Variant(FindFile(platform::ToText(Arg(args, 0))));
    if (SameName(member, "FolderExists")) return Variant(FolderExists(platform::ToText(Arg(args, 0))));
    NoSuchMember();
  }

 private:
  bool FindFile(const std::string& path) {
    if (path.empty()) return false;
    for (const auto& [file, bytes] : d_.files())
      if (SameName(file, path)) return true;
    return false;
  }

  bool FolderExists(std::string path) {
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (path.empty()) return false;
    if (SameName(path, d_.DesktopFolder()) || SameName(path, d_.ProgramFolder())) return true;
    const std::string prefix = Lower(path) + "\\";
    for (const auto& [file, bytes] : d_.files())
      if (Lower(file).starts_with(prefix)) return true;
    return false;
  }

  Desktop& d_;
};

}  // namespace

DispatchRef MakeScriptShell(Desktop& desktop) { return std::make_shared<ScriptShell>(desktop); }
DispatchRef MakeFileSystemObject(Desktop& desktop) { return std::make_shared<FileSystemObject>(desktop); }

}  // namespace torvimo::sim
