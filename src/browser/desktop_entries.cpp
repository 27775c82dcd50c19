/*
 * Finds the program for a MIME type by reading the desktop's key files afresh on each call;
 * nothing is cached. DefaultFor goes through the default lists and then the MIME caches, and
 * accepts an id only if EntryFile finds its file. ExecOf takes such an id, finds the file the same
 * way and reads its command line. The folder lists are set at construction, and their order alone
 * decides which of several matches wins.
 */
#include "browser/desktop_entries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "storage/config_folder.h"

namespace kelvane {

namespace {

QStringList PathList(const char* variable, const QString& fallback) {
  QString value = qEnvironmentVariable(variable);
  if (value.isEmpty()) value = fallback;
  QStringList dirs;
  for (const QString& dir : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    // Relative folders are dropped. The fallback stands in only for an unset or empty variable, so
    // a value holding nothing but relative folders gives an empty list.
    if (QDir::isAbsolutePath(dir)) dirs << dir;
  }
  return dirs;
}

QString HomeDir(const char* variable, const QString& below_home) {
  const QString value = qEnvironmentVariable(variable);
  // An unset variable reads as empty, which is not absolute, so it falls back to the home folder
  // just as a relative value does.
  return QDir::isAbsolutePath(value) ? value : QDir::homePath() + below_home;
}

// The value of key in group of a key file, or a null text.
QString KeyFileValue(const QString& file, const QString& group, const QString& key) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream stream(&in);
  bool in_group = false;
  const QString header = QLatin1Char('[') + group + QLatin1Char(']');
  while (!stream.atEnd()) {
    const QString line = stream.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Any other header ends the group, so a key of the same name in a later group is not picked
      // up.
      in_group = line == header;
      continue;
    }
    if (!in_group || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The first match wins, and only the first "=" splits the line, so a value may hold more of
    // them. The key must match whole: "Exec" does not match "TryExec".
    if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
  }
  return {};
}

// The string escapes of desktop entry values: \s \n \t \r \\.
QString Unescape(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Each escape is consumed as a pair in a single pass, so an escaped backslash followed by "s"
    // stays a backslash and an "s" instead of turning into a blank. Unknown pairs keep their
    // backslash.
    const QChar next = value[++i];
    if (next == QLatin1Char('s')) out += QLatin1Char(' ');
    else if (next == QLatin1Char('n')) out += QLatin1Char('\n');
    else if (next == QLatin1Char('t')) out += QLatin1Char('\t');
    else if (next == QLatin1Char('r')) out += QLatin1Char('\r');
    else if (next == QLatin1Char('\\')) out += QLatin1Char('\\');
    else out += QLatin1Char('\\') + next;
  }
  return out;
}

}  // namespace

DesktopEntries::DesktopEntries(QStringList config_dirs, QStringList data_dirs, QStringList desktops)
    : config_dirs_(std::move(config_dirs)),
      data_dirs_(std::move(data_dirs)),
      desktops_(std::move(desktops)) {}

DesktopEntries DesktopEntries::FromEnvironment() {
  QStringList config = {QFile::decodeName(UserConfigHome().c_str())};
  config += PathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  QStringList data = {HomeDir("XDG_DATA_HOME", QStringLiteral("/.local/share"))};
  data += PathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  QStringList desktops;
  for (const QString& desktop :
       qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    // Lower case because the names become part of file names, which are case-sensitive.
    desktops << desktop.toLower();
  }
  return DesktopEntries(config, data, desktops);
}

QStringList DesktopEntries::MimeAppsLists() const {
  QStringList lists;
  auto add_folder = [&](const QString& folder) {
    // With the desktops "ubuntu" and "gnome", a folder gives ubuntu-mimeapps.list,
    // gnome-mimeapps.list and then mimeapps.list.
    for (const QString& desktop : desktops_) lists << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    lists << folder + QStringLiteral("/mimeapps.list");
  };
  for (const QString& dir : config_dirs_) add_folder(dir);
  for (const QString& dir : data_dirs_) add_folder(dir + QStringLiteral("/applications"));
  return lists;
}

QString DesktopEntries::DefaultFor(const QString& mime_type) const {
  // A chosen default first; else, as xdg-mime does, an installed entry that handles the type.
  QList<std::pair<QString, QString>> lists;
  // All default lists go ahead of all caches, so a system-wide default still beats a cache in the
  // user's own data folder.
  for (const QString& list : MimeAppsLists()) lists.append({list, QStringLiteral("Default Applications")});
  for (const QString& dir : data_dirs_)
    lists.append({dir + QStringLiteral("/applications/mimeinfo.cache"), QStringLiteral("MIME Cache")});
  for (const auto& [list, group] : lists) {
    const QString value = KeyFileValue(list, group, mime_type);
    for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // An id whose entry is not installed is passed over, and the search goes on with the next id
      // and then the next list.
      if (!EntryFile(id.trimmed()).isEmpty()) return id.trimmed();
    }
  }
  return {};
}

QString DesktopEntries::EntryFile(const QString& id) const {
  // Refusing a slash keeps an id such as "../x.desktop" from leading out of the applications
  // folders.
  if (!id.endsWith(QStringLiteral(".desktop")) || id.contains(QLatin1Char('/'))) return {};
  // An id "vendor-name.desktop" may also live as vendor/name.desktop.
  QStringList names = {id};
  const qsizetype dash = id.indexOf(QLatin1Char('-'));
  // Only the first dash is tried as a folder: "a-b-c.desktop" is also looked up as
  // "a/b-c.desktop", not as "a/b/c.desktop".
  if (dash > 0) names << id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
  // Folders form the outer loop, so either spelling in an earlier folder beats both in a later
  // one.
  for (const QString& dir : data_dirs_) {
    for (const QString& name : names) {
      QString file = dir + QStringLiteral("/applications/") + name;
      if (QFileInfo(file).isFile()) return file;
    }
  }
  return {};
}

QString DesktopEntries::ExecOf(const QString& id) const {
  const QString file = EntryFile(id);
  if (file.isEmpty()) return {};
  // Quotes and field codes such as %u stay in the text; splitting the command is left to the
  // caller.
  return Unescape(KeyFileValue(file, QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
}

}  // namespace kelvane
