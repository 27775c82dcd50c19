/*
 * Keeps typed values in a line-based text file and goes back to that file for each read and write,
 * so no values are cached between calls. Open settles the path and sees to it that a regular file
 * is there. Reading runs Load, ParseLine and Find; writing also starts with Load, then rebuilds
 * the text line by line and hands it to ReplaceFile. Lines the parser cannot use are carried along
 * in raw form.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "storage/config_folder.h"
#include "storage/safe_file.h"

namespace kelvane {
namespace {

const char kHeader[] = "# Kelvane settings: one value per line, name=int:<integer> or name=text:<text>\n";

// A name together with the kind Other marks a value that is present but has an unknown tag or
// unreadable content.
struct Line {
  QByteArray raw;  // the line as it stands in the file, without its line break
  QString name;    // empty for comments and lines that are not name=type:value
  enum Kind { Integer, Text, Other } kind = Other;
  std::int32_t integer = 0;
  QString text;
};

std::optional<std::int32_t> ParseInteger(const QByteArray& digits) {
  const QByteArray t = digits.trimmed();
  const char* begin = t.constData();
  if (!t.isEmpty() && *begin == '+') ++begin;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(begin, t.constData() + t.size(), value);
  // The whole text must be used up, so "12x" is refused, as is 2147483648, which is one beyond the
  // type's range.
  if (ec != std::errc() || end != t.constData() + t.size() || begin == end) return std::nullopt;
  return value;
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Undoes Escape; an unknown escape, or one cut off by the end of the text, makes the whole value
// invalid rather than partly read.
std::optional<QString> Unescape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i].unicode()) {
      case u'\\': out += u'\\'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'x': {
        // i stands on the x here. For \x1B the digits are 1 and 11, giving 1 * 16 + 11 = 27, and i
        // then moves past both.
        if (i + 2 >= s.size()) return std::nullopt;
        const int high = HexDigit(s[i + 1]), low = HexDigit(s[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += QChar(char16_t(high * 16 + low));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Makes the text fit on one line: a raw line break would end the value early and turn the
// remainder into a line of its own.
QString Escape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (const QChar c : s) {
    switch (c.unicode()) {
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
          out += c;
    }
  }
  return out;
}

Line ParseLine(const QByteArray& raw) {
  Line line;
  line.raw = raw;
  const QByteArray t = raw.trimmed();
  if (t.isEmpty() || t.startsWith('#') || t.startsWith(';')) return line;
  // Only the first = and the first colon after it divide the line, so A=text:x=y:z gives the name
  // A, the tag text and the value x=y:z.
  const qsizetype eq = raw.indexOf('=');
  if (eq < 0) return line;
  const QString name = QString::fromUtf8(raw.left(eq)).trimmed();
  const QByteArray rest = raw.mid(eq + 1);
  const qsizetype colon = rest.indexOf(':');
  if (name.isEmpty() || colon < 0) return line;
  // Set before the value is checked, so a damaged value can still be found by name and replaced by
  // a write.
  line.name = name;
  const QByteArray tag = rest.left(colon).trimmed();
  // Not trimmed, since spaces at either end belong to a text.
  const QByteArray value = rest.mid(colon + 1);
  if (tag == "int") {
    if (auto i = ParseInteger(value)) {
      line.kind = Line::Integer;
      line.integer = *i;
    }
  } else if (tag == "text") {
    if (auto s = Unescape(QString::fromUtf8(value))) {
      line.kind = Line::Text;
      line.text = std::move(*s);
    }
  }
  return line;
}

// The file's lines; a missing or unreadable file has none.
std::vector<Line> Load(const QString& path) {
  std::vector<Line> lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  const QByteArray all = file.readAll();
  for (QByteArray raw : all.split('\n')) {
    // Accepts CRLF line ends; a rewrite ends the lines with \n alone.
    if (raw.endsWith('\r')) raw.chop(1);
    lines.push_back(ParseLine(raw));
  }
  if (!lines.empty() && lines.back().raw.isEmpty()) lines.pop_back();  // after the last line break
  return lines;
}

// The last line that holds name; later lines win over earlier ones with the same name.
const Line* Find(const std::vector<Line>& lines, const QString& name) {
  // The returned pointer refers into lines, so callers must keep that vector alive while they use
  // it.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!it->name.isEmpty() && it->name.compare(name, Qt::CaseInsensitive) == 0) return &*it;
  return nullptr;
}

// Refuses names that ParseLine would not give back: = would cut the name short, a leading # or ;
// would make a comment, and outer spaces would be trimmed away.
bool ValidName(const QString& name) {
  if (name.isEmpty() || name != name.trimmed() || name.startsWith(u'#') || name.startsWith(u';')) return false;
  for (const QChar c : name)
    if (c == u'=' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

// Replaces the file at path with content: a temporary file beside it, forced to disk, renamed over it.
bool ReplaceFile(const QString& path, const QByteArray& content) {
  try {
    WriteFileAtomically(QFile::encodeName(path).toStdString(),
                        std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

}  // namespace

QString SettingsStore::DefaultFolder() { return QFile::decodeName(ConfigFolder().c_str()); }

QString SettingsStore::DefaultPath() { return DefaultFolder() + QStringLiteral("/settings.conf"); }

bool SettingsStore::Open(const QString& path) {
  // Cleared first, so each failing return below leaves the store closed.
  path_.clear();
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) return false;
    // Only a folder made here is narrowed; one that was there already keeps its permissions.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QByteArray name = QFile::encodeName(info.absoluteFilePath());
  // O_EXCL joins creation and the test for an existing file in one step, so the heading goes only
  // into a file this call created.
  int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const bool written = ::write(fd, kHeader, sizeof kHeader - 1) == static_cast<ssize_t>(sizeof kHeader - 1);
    ::close(fd);
    if (!written) return false;
  } else {
    if (errno != EEXIST) return false;
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);  // exists: it must be a readable file
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return false;
  }
  // Stored as an absolute path, so a later change of working directory does not matter.
  path_ = info.absoluteFilePath();
  return true;
}

std::optional<std::int32_t> SettingsStore::ReadInteger(const QString& name) const {
  const auto lines = Load(path_);
  const Line* line = Find(lines, name);
  if (!line || line->kind != Line::Integer) return std::nullopt;
  return line->integer;
}

std::optional<QString> SettingsStore::ReadString(const QString& name) const {
  const auto lines = Load(path_);
  const Line* line = Find(lines, name);
  if (!line) return std::nullopt;
  if (line->kind != Line::Text)
    throw ESettingsError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
  return line->text;
}

void SettingsStore::WriteInteger(const QString& name, std::int32_t value) {
  Write(name, QStringLiteral("int:%1").arg(value));
}

void SettingsStore::WriteString(const QString& name, const QString& value) {
  Write(name, QStringLiteral("text:") + Escape(value));
}

// With the lines A=int:1, B=int:2 and a=int:3, writing 5 to A leaves A=int:5 and B=int:2. The
// first match takes the new value in place and later ones are dropped, since Find would otherwise
// still return the old 3.
void SettingsStore::Write(const QString& name, const QString& typedValue) {
  const auto fail = [&] {
    throw ESettingsError(QStringLiteral("Failed to set data for '%1'").arg(name).toStdString());
  };
  if (!IsOpen() || !ValidName(name)) fail();
  const QByteArray newLine = (name + u'=' + typedValue).toUtf8();
  QByteArray content;
  bool placed = false;
  const auto lines = Load(path_);
  if (lines.empty()) content = kHeader;
  for (const Line& line : lines) {
    if (!line.name.isEmpty() && line.name.compare(name, Qt::CaseInsensitive) == 0) {
      if (placed) continue;  // an earlier duplicate took the new value
      content += newLine + '\n';
      placed = true;
    } else {
      content += line.raw + '\n';
    }
  }
  if (!placed) content += newLine + '\n';
  if (!ReplaceFile(path_, content)) fail();
}

}  // namespace kelvane
