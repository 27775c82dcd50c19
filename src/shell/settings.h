#pragma once
// The program's settings record and its reading at start and writing at program end. The program
// makes one (src/app) and hands it to those that read or change it.
#include <cstdint>
#include <functional>
#include <optional>

#include <QSize>
#include <QString>
#include <QStringList>

#include "platform/settings_store.h"

namespace kelvane {

struct Settings {
  bool StayOnTop = false;
  bool ShowPasswords = false;
  bool ShowOnlyUnassigned = false;
  bool AutoAddUrl = false;
  // Seconds before a copied secret leaves the clipboard; 0 never.
  std::int32_t ClipboardClearSeconds = 10;
  // Minutes without input to the program, or to the whole session, before the vault locks; 0 never.
  std::int32_t LockAfterIdleMinutes = 0;
  std::int32_t LockAfterSystemIdleMinutes = 0;
  // The vault locks when the session's screen locks or the machine goes to sleep.
  bool LockOnScreenLock = true;
  // New vaults with a master password are saved in the compatible format, not sealed.
  bool CompatibleVaults = false;
  // The vault files (canonical paths) whose owner said not to offer sealing again.
  QStringList NoSealOfferFiles;
  // The folder of the file last imported, where File > Import opens next; empty before the first.
  QString ImportFolder;
  // All five placement values were read; the main window clears it once it has applied them.
  bool RestorePlacement = false;
  std::int32_t WindowLeft = 0;
  std::int32_t WindowTop = 0;
  std::int32_t WindowWidth = 0;
  std::int32_t WindowHeight = 0;
  std::int32_t WindowState = 0;  // 0 normal, 1 minimised, 2 maximised
};

// The main window's bounds and state when the program began to end.
struct MainWindowPlacement {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t State = 0;
};

// Fills settings from the settings file at path, creating it when missing. When it cannot be opened,
// settings stay as they are (all off) and nothing else happens. A non-empty LastUsed is handed to
// takeLastUsed (the vault's file name). A LastUsed of another type throws ESettingsError
// "Invalid data type for 'LastUsed'" after the switches and placement have been read; takeLastUsed is
// then not called.
void LoadSettings(Settings& settings, const std::function<void(const QString&)>& takeLastUsed,
                  const QString& path = SettingsStore::DefaultPath());

// A count that is missing, unreadable or negative keeps its default.
// Writes the settings at program end: LastUsed, the switches, the files not to offer sealing and, when the main window was created
// (placement given), its placement. Left and top are written only when less than the screen's width and
// height; a value not written keeps what the file held. Nothing is written when the file cannot be
// opened. Throws ESettingsError when a write fails.
void SaveSettings(const Settings& settings, const QString& lastUsed,
                  const std::optional<MainWindowPlacement>& placement, QSize screen,
                  const QString& path = SettingsStore::DefaultPath());

}  // namespace kelvane
