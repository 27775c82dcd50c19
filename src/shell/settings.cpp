/*
 * Moves the settings record between memory and a settings store, one named value at a time.
 * Loading decides for each value what stands in when it is missing: a fixed choice for switches,
 * the record's own value for counts, an empty text or list for the rest. The placement counts only
 * as a whole. The last used file name goes to the caller's callback, not into the record.
 */
#include "shell/settings.h"

namespace kelvane {
namespace {

// The fallback replaces what the record held: StayOnTop starts as false in the record, yet becomes
// true when the file has no such value. Any number but 0 means on.
bool ReadSwitch(const SettingsStore& store, const QString& name, bool unreadable) {
  const auto value = store.ReadInteger(name);
  return value ? *value != 0 : unreadable;
}

// Zero passes the test, since it is a real choice (never clear, never lock); -1 leaves count as it
// was.
void ReadCount(const SettingsStore& store, const QString& name, std::int32_t& count) {
  const auto value = store.ReadInteger(name);
  if (value && *value >= 0) count = *value;
}

// One file name a line; a value of another type counts as none (the offer comes again).
QStringList ReadFileList(const SettingsStore& store, const QString& name) {
  // Catching here keeps a bad list from ending LoadSettings before the values after it are read.
  try {
    return store.ReadString(name).value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  } catch (const ESettingsError&) {
    return {};
  }
}

}  // namespace

void LoadSettings(Settings& settings, const std::function<void(const QString&)>& takeLastUsed,
                  const QString& path) {
  SettingsStore store;
  if (!store.Open(path)) return;
  settings.StayOnTop = ReadSwitch(store, QStringLiteral("StayOnTop"), true);
  settings.ShowPasswords = ReadSwitch(store, QStringLiteral("ShowPasswords"), false);
  settings.ShowOnlyUnassigned = ReadSwitch(store, QStringLiteral("ShowOnlyUnassigned"), false);
  settings.AutoAddUrl = ReadSwitch(store, QStringLiteral("AutoAddUrl"), true);
  ReadCount(store, QStringLiteral("ClipboardClearSeconds"), settings.ClipboardClearSeconds);
  ReadCount(store, QStringLiteral("LockAfterIdleMinutes"), settings.LockAfterIdleMinutes);
  ReadCount(store, QStringLiteral("LockAfterSystemIdleMinutes"), settings.LockAfterSystemIdleMinutes);
  settings.LockOnScreenLock = ReadSwitch(store, QStringLiteral("LockOnScreenLock"), true);
  settings.CompatibleVaults = ReadSwitch(store, QStringLiteral("CompatibleVaults"), false);
  settings.NoSealOfferFiles = ReadFileList(store, QStringLiteral("NoSealOffer"));
  settings.ImportFolder = store.ReadString(QStringLiteral("ImportFolder")).value_or(QString());

  // Read in order; the first unreadable one ends the reading and leaves the earlier ones in the record.
  settings.RestorePlacement = true;
  const std::pair<const char16_t*, std::int32_t*> placement[] = {
      {u"WindowLeft", &settings.WindowLeft},     {u"WindowTop", &settings.WindowTop},
      {u"WindowWidth", &settings.WindowWidth},   {u"WindowHeight", &settings.WindowHeight},
      {u"WindowState", &settings.WindowState},
  };
  // If WindowWidth is missing, left and top are already taken over, width, height and state keep
  // their old values, and RestorePlacement tells the main window to use none of them.
  for (const auto& [name, field] : placement) {
    const auto value = store.ReadInteger(QString::fromUtf16(name));
    if (!value) {
      settings.RestorePlacement = false;
      break;
    }
    *field = *value;
  }

  // This read may throw, so it comes after everything that goes into the record. The store is
  // closed before the callback runs.
  const QString lastUsed = store.ReadString(QStringLiteral("LastUsed")).value_or(QString());
  store.Close();
  if (!lastUsed.isEmpty() && takeLastUsed) takeLastUsed(lastUsed);
}

void SaveSettings(const Settings& settings, const QString& lastUsed,
                  const std::optional<MainWindowPlacement>& placement, QSize screen, const QString& path) {
  SettingsStore store;
  if (!store.Open(path)) return;
  store.WriteString(QStringLiteral("LastUsed"), lastUsed);
  store.WriteBool(QStringLiteral("StayOnTop"), settings.StayOnTop);
  store.WriteBool(QStringLiteral("ShowPasswords"), settings.ShowPasswords);
  store.WriteBool(QStringLiteral("ShowOnlyUnassigned"), settings.ShowOnlyUnassigned);
  store.WriteBool(QStringLiteral("AutoAddURL"), settings.AutoAddUrl);
  store.WriteInteger(QStringLiteral("ClipboardClearSeconds"), settings.ClipboardClearSeconds);
  store.WriteInteger(QStringLiteral("LockAfterIdleMinutes"), settings.LockAfterIdleMinutes);
  store.WriteInteger(QStringLiteral("LockAfterSystemIdleMinutes"), settings.LockAfterSystemIdleMinutes);
  store.WriteBool(QStringLiteral("LockOnScreenLock"), settings.LockOnScreenLock);
  store.WriteBool(QStringLiteral("CompatibleVaults"), settings.CompatibleVaults);
  // An empty list is written as an empty text, which loading turns back into an empty list because
  // it skips empty parts.
  store.WriteString(QStringLiteral("NoSealOffer"), settings.NoSealOfferFiles.join(QLatin1Char('\n')));
  if (!settings.ImportFolder.isEmpty()) store.WriteString(QStringLiteral("ImportFolder"), settings.ImportFolder);
  if (!placement) return;
  // On a screen 1920 wide, a left of 2000 is not written, so the next start uses the earlier one;
  // a negative left is written.
  if (placement->Left < screen.width()) store.WriteInteger(QStringLiteral("WindowLeft"), placement->Left);
  if (placement->Top < screen.height()) store.WriteInteger(QStringLiteral("WindowTop"), placement->Top);
  store.WriteInteger(QStringLiteral("WindowWidth"), placement->Width);
  store.WriteInteger(QStringLiteral("WindowHeight"), placement->Height);
  store.WriteInteger(QStringLiteral("WindowState"), placement->State);
}

}  // namespace kelvane
