// The few file operations the program makes on its own files (the settings file).
// Paths are UTF-8 with Windows separators ("C:\folder\Torvimo.dat").
#pragma once

#include <optional>
#include <string>

namespace torvimo::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Throws AutomationError when the existence cannot be told.
  virtual bool FileExists(const std::string& path) = 0;
  // The whole content as bytes; nullopt when the file cannot be opened or read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // Creates (or truncates) the file, writes the bytes and flushes them to the disk.
  // Throws AutomationError on any failure; a partly written file may then remain.
  virtual void WriteNewFile(const std::string& path, const std::string& bytes) = 0;
  // Puts source in target's place in one step, replacing target when it exists:
  // afterwards target is either the old file or the new one, never anything else.
  // Throws AutomationError on failure, leaving both as they were.
  virtual void ReplaceFile(const std::string& source, const std::string& target) = 0;
  // Deletes the file if it exists; throws AutomationError when it cannot.
  virtual void DeleteFile(const std::string& path) = 0;
};

}  // namespace torvimo::platform
