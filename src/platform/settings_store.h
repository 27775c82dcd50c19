#pragma once
// The program's settings key: a typed, human-readable text file, settings.conf in the configuration folder.
//
// File format (UTF-8, one value per line, kept in the order first written):
//   # comment
//   StayOnTop=int:1
//   LastUsed=text:/home/me/My vault.kvl
// The name runs to the first '='; "int:" holds a signed 32-bit decimal integer, "text:" a text to the end
// of the line in which '\' escapes a backslash (\\), a line break (\n, \r), a tab (\t) and other control
// characters (\xHH). Value names are matched without regard to case, so writing "AutoAddURL" replaces
// "AutoAddUrl".
//
// A damaged file is never fatal: a line that is not "name=type:value" is ignored when reading and kept as
// it stands when the file is rewritten; a value with another type tag, or whose content does not fit its
// type (an integer out of range, a broken escape), is present but of neither type. Every write replaces
// the whole file atomically (temporary file in the same folder, flushed, renamed over the old one);
// the folder and the file are readable by the owner only.
#include <cstdint>
#include <optional>

#include <QString>

#include "storage/errors.h"

namespace kelvane {

// A settings value that exists with another type than the one asked for, or a write that failed.
class ESettingsError : public Exception {
 public:
  using Exception::Exception;
};

class SettingsStore {
 public:
  // The configuration folder: $KELVANE_CONFIG_HOME when set, else $XDG_CONFIG_HOME/Orvesta/Kelvane,
  // else ~/.config/Orvesta/Kelvane.
  static QString DefaultFolder();
  // settings.conf in DefaultFolder().
  static QString DefaultPath();

  // Opens the key at path, creating its folder and an empty file when missing. False when it cannot
  // be opened or created; reads and writes then fail.
  bool Open(const QString& path = DefaultPath());
  void Close() { path_.clear(); }
  bool IsOpen() const { return !path_.isEmpty(); }
  const QString& Path() const { return path_; }

  // The integer named name; empty when it is missing or not an integer.
  std::optional<std::int32_t> ReadInteger(const QString& name) const;
  // The text named name; empty when it is missing. Throws ESettingsError "Invalid data type for 'name'"
  // when the value exists with another type.
  std::optional<QString> ReadString(const QString& name) const;

  // Each write replaces the file; ESettingsError "Failed to set data for 'name'" when it cannot.
  void WriteInteger(const QString& name, std::int32_t value);
  void WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void WriteString(const QString& name, const QString& value);

 private:
  void Write(const QString& name, const QString& typedValue);

  QString path_;
};

}  // namespace kelvane
