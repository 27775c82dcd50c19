/*
 * Runs SettingsStore against real files in a temporary folder and checks it from both sides:
 * values through its own read and write calls, and the raw bytes and permissions on disk. A test
 * either lets Open create the file or plants one with WriteRaw first, then compares what the store
 * returns with what ReadRaw finds. The file holds one name=type:value line per setting, with
 * comment and unreadable lines kept as they are. Reads report an absent value as nullopt, while
 * writes report failure by throwing ESettingsError.
 */
#include "platform/settings_store.h"

#include <sys/stat.h>

#include <climits>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  // The constructor does not create cfg, so a test that opens this path without WriteRaw also
  // makes the store create the folder.
  QString Path() const { return dir_.filePath("cfg/settings.conf"); }

  // The file is closed, and so flushed, when the function returns; a store opened afterwards sees
  // the whole content.
  void WriteRaw(const QByteArray& content) {
    QDir().mkpath(dir_.filePath("cfg"));
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  QByteArray ReadRaw() const {
    QFile file(Path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Uses EXPECT because a fatal ASSERT is allowed only in functions returning void.
  SettingsStore Opened() {
    SettingsStore store;
    EXPECT_TRUE(store.Open(Path()));
    return store;
  }

  QTemporaryDir dir_;
};

// The struct starts zeroed, so a path that cannot be read gives mode 0 and fails the comparison.
// The mask drops the file type bits: 0100600 becomes 0600.
mode_t Mode(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}

TEST_F(SettingsStoreTest, DefaultPathFollowsTheRedirectedConfigFolder) {
  // The environment belongs to the whole process, so the value is put back at the end. The checks
  // in between are EXPECTs, as a failed ASSERT would return before that.
  const QByteArray saved = qgetenv("KELVANE_CONFIG_HOME");
  qputenv("KELVANE_CONFIG_HOME", QFile::encodeName(dir_.filePath("redirected")));
  EXPECT_EQ(SettingsStore::DefaultPath(), dir_.filePath("redirected/settings.conf"));
  SettingsStore store;
  EXPECT_TRUE(store.Open());
  EXPECT_TRUE(QFile::exists(dir_.filePath("redirected/settings.conf")));
  qputenv("KELVANE_CONFIG_HOME", saved);
}

TEST_F(SettingsStoreTest, OpenCreatesAnEmptyOwnerOnlyKey) {
  SettingsStore store = Opened();
  EXPECT_TRUE(QFile::exists(Path()));
  EXPECT_EQ(Mode(Path()), 0600u);
  EXPECT_EQ(Mode(dir_.filePath("cfg")), 0700u);
  EXPECT_EQ(store.ReadInteger("StayOnTop"), std::nullopt);
  EXPECT_EQ(store.ReadString("LastUsed"), std::nullopt);
}

TEST_F(SettingsStoreTest, OpenFailsWhereNoFileCanBe) {
  // Two obstacles: here a regular file stands where the parent folder should be, and below a
  // folder already has the settings file's own name.
  QFile plain(dir_.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  QDir().mkpath(dir_.filePath("folder/settings.conf"));
  for (const QString& path : {dir_.filePath("plain/settings.conf"), dir_.filePath("folder/settings.conf")}) {
    SettingsStore store;
    EXPECT_FALSE(store.Open(path)) << path.toStdString();
    EXPECT_FALSE(store.IsOpen());
    EXPECT_THROW(store.WriteInteger("StayOnTop", 1), ESettingsError);
  }
}

TEST_F(SettingsStoreTest, ValuesKeepTheirTypeAndContent) {
  SettingsStore store = Opened();
  const std::int32_t integers[] = {0, 1, -1, INT32_MAX, INT32_MIN};
  for (std::int32_t value : integers) {
    store.WriteInteger("Number", value);
    EXPECT_EQ(store.ReadInteger("Number"), value);
  }
  // The null string must come back as a present, empty value, not as nullopt. The last text starts
  // with a backslash and the letter n, which stay two characters only if the backslash itself is
  // escaped.
  const QString texts[] = {
      QString(),
      QStringLiteral("/home/me/My vault.kvl"),
      QStringLiteral("  spaces around  "),
      QStringLiteral("back\\slash, line\nbreak, carriage\rreturn, tab\t, bell\a, x=1 # not a comment"),
      QStringLiteral("\\n is not a line break; caf\u00e9 \u2122 \U0001F511"),
  };
  for (const QString& text : texts) {
    store.WriteString("LastUsed", text);
    EXPECT_EQ(store.ReadString("LastUsed"), text);
  }
  // Ten writes under two names still leave three lines, because a write replaces the line its name
  // already has.
  EXPECT_EQ(ReadRaw().count('\n'), 3) << "header and two values, one line each:\n" << ReadRaw().toStdString();
}

TEST_F(SettingsStoreTest, AValueOfTheOtherTypeIsUnreadable) {
  SettingsStore store = Opened();
  store.WriteString("StayOnTop", "1");
  store.WriteInteger("LastUsed", 7);
  // The two readers differ on a wrong type: ReadInteger gives nullopt, even for the text "1" that
  // would parse as a number, while ReadString throws.
  EXPECT_EQ(store.ReadInteger("StayOnTop"), std::nullopt);
  try {
    store.ReadString("LastUsed");
    ADD_FAILURE() << "an integer read as text";
  } catch (const ESettingsError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'LastUsed'");
  }
}

TEST_F(SettingsStoreTest, NamesMatchWithoutRegardToCase) {
  SettingsStore store = Opened();
  store.WriteInteger("AutoAddUrl", 0);
  store.WriteInteger("AutoAddURL", 1);
  EXPECT_EQ(store.ReadInteger("autoaddurl"), 1);
  // Lowering the whole file first counts the name in any spelling, so a second line under the
  // other spelling would show up as 2.
  EXPECT_EQ(ReadRaw().toLower().count("autoaddurl"), 1) << ReadRaw().toStdString();
}

TEST_F(SettingsStoreTest, ADamagedFileReadsAsMissingValuesAndKeepsItsOtherLines) {
  // Each line is one kind of damage or leniency: 99999999999 exceeds the 32-bit maximum
  // 2147483647, 12x has a trailing letter, and the last line has no line break. The length -1
  // makes QByteArray measure the literal itself.
  WriteRaw(QByteArray("# mine\r\n"
                      "\x01\xff\xfe garbage without an equals sign\n"
                      "NoType=1\n"
                      "Huge=int:99999999999\n"
                      "Letters=int:12x\n"
                      "BadEscape=text:a\\qb\n"
                      "Cut=text:ends in \\\n"
                      "Future=dword:5\n"
                      "  Spaced  =  int: 42 \n"
                      "Twice=int:1\n"
                      "twice=int:2\n"
                      "Good=text:kept",
                      -1));
  SettingsStore store = Opened();
  for (const char* name : {"NoType", "Huge", "Letters", "BadEscape", "Cut", "Future"})
    EXPECT_EQ(store.ReadInteger(name), std::nullopt) << name;
  EXPECT_EQ(store.ReadString("NoType"), std::nullopt);  // not a value at all
  // These have a type tag, so they count as present but not readable as text, and ReadString
  // throws; NoType has no tag and counts as missing.
  for (const char* name : {"Huge", "Letters", "BadEscape", "Cut", "Future"})
    EXPECT_THROW(store.ReadString(name), ESettingsError) << name;
  EXPECT_EQ(store.ReadInteger("Spaced"), 42);
  EXPECT_EQ(store.ReadInteger("TWICE"), 2);  // the later line wins
  EXPECT_EQ(store.ReadString("Good"), QStringLiteral("kept"));

  // Writing a name that occurs twice must leave a single line for it, or the old duplicate could
  // win on the next read.
  store.WriteInteger("Twice", 3);
  store.WriteInteger("Added", 4);
  const QByteArray after = ReadRaw();
  EXPECT_TRUE(after.startsWith("# mine\n\x01\xff\xfe garbage")) << after.toStdString();
  for (const char* line : {"NoType=1\n", "Future=dword:5\n", "BadEscape=text:a\\qb\n", "Good=text:kept\n"})
    EXPECT_TRUE(after.contains(line)) << line;
  EXPECT_EQ(after.toLower().count("twice="), 1);
  EXPECT_EQ(store.ReadInteger("twice"), 3);
  EXPECT_EQ(store.ReadInteger("Added"), 4);
}

TEST_F(SettingsStoreTest, WritesReplaceTheFileAndLeaveNothingBehind) {
  WriteRaw("Old=int:1\n");
  // Starts from mode 0604, readable by others, to show that a write ends with 0600 instead of
  // carrying the old permissions over. Listing hidden files as well would reveal a leftover
  // temporary file with a dotted name.
  QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  SettingsStore store = Opened();
  store.WriteInteger("New", 2);
  EXPECT_EQ(Mode(Path()), 0600u);
  EXPECT_EQ(QDir(dir_.filePath("cfg")).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.conf"});
  EXPECT_EQ(store.ReadInteger("Old"), 1);
  EXPECT_EQ(store.ReadInteger("New"), 2);
}

TEST_F(SettingsStoreTest, AWriteFailsWithTheValueName) {
  SettingsStore store = Opened();
  // Names that a settings line could not give back: an equals sign ends the name, a leading #
  // marks a comment, and outer spaces are dropped on reading.
  for (const QString& bad : {QString(), QStringLiteral("a=b"), QStringLiteral("#x"), QStringLiteral(" x")}) {
    try {
      store.WriteInteger(bad, 1);
      ADD_FAILURE() << "written: " << bad.toStdString();
    } catch (const ESettingsError& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to set data for '" + bad.toStdString() + "'");
    }
  }
  // The folder removed under an open key: the new file has nowhere to go.
  QDir(dir_.filePath("cfg")).removeRecursively();
  EXPECT_THROW(store.WriteInteger("StayOnTop", 1), ESettingsError);
}

}  // namespace
}  // namespace kelvane
