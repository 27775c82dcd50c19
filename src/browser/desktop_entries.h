#pragma once
// The freedesktop.org side of discovery: which desktop entry the user chose for a MIME type
// (mimeapps.list, else the installed entries' mimeinfo.cache) and the command line that entry runs
// (its Exec key).
#include <QString>
#include <QStringList>

namespace kelvane {

class DesktopEntries {
 public:
  // config_dirs and data_dirs in order of precedence (the user's own first); desktops are the
  // lower-case names of the current desktop, whose own lists come first in each folder.
  DesktopEntries(QStringList config_dirs, QStringList data_dirs, QStringList desktops);
  // From $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME, $XDG_DATA_DIRS, $XDG_CURRENT_DESKTOP.
  static DesktopEntries FromEnvironment();

  // The first default for mime_type, in precedence order, whose entry file exists; without one,
  // the first entry of the data folders' mimeinfo.cache that handles it; empty if none.
  QString DefaultFor(const QString& mime_type) const;
  // The file of a desktop entry id ("chromium.desktop"); empty when no folder has it.
  QString EntryFile(const QString& id) const;
  // The Exec line of the entry's [Desktop Entry] group, its escapes undone; empty if none.
  QString ExecOf(const QString& id) const;

 private:
  QStringList MimeAppsLists() const;

  QStringList config_dirs_;
  QStringList data_dirs_;
  QStringList desktops_;
};

}  // namespace kelvane
