/*
 * Checks how LoadSettings and SaveSettings use the settings file, with a fresh temporary folder
 * for each test. Tests prepare the file through SettingsStore, often with values of the wrong
 * type, then load it and look at the record. LastUsed does not go into the record: it is handed to
 * a callback, which collects it in lastUsed. A wrong type makes a value fall back to its default,
 * except for LastUsed, where it raises an error. Saving is checked by loading the file again.
 */
#include "shell/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  QString Path() const { return dir_.filePath("settings.conf"); }

  // Opens a store of its own on the same file that Load and SaveSettings use. An opening failure
  // is reported here, and the store is returned all the same.
  SettingsStore Store() {
    SettingsStore store;
    EXPECT_TRUE(store.Open(Path()));
    return store;
  }

  // Loads into a zeroed record; the LastUsed handed over, if any, lands in lastUsed.
  Settings Load() {
    Settings s;
    LoadSettings(s, [this](const QString& name) { lastUsed.push_back(name); }, Path());
    return s;
  }

  // Writes all five placement values as integers, the type that loading accepts, replacing any
  // text a test put there before.
  void WritePlacement(int left, int top, int width, int height, int state) {
    SettingsStore store = Store();
    store.WriteInteger("WindowLeft", left);
    store.WriteInteger("WindowTop", top);
    store.WriteInteger("WindowWidth", width);
    store.WriteInteger("WindowHeight", height);
    store.WriteInteger("WindowState", state);
  }

  // Deleted with its contents after each test, so no settings file carries over to the next one.
  QTemporaryDir dir_;
  std::vector<QString> lastUsed;
};

TEST_F(SettingsTest, FirstRunCreatesTheKeyAndTakesTheDefaults) {
  // The file does not exist yet. Loading creates it, and the switches take their own defaults, two
  // of which are on.
  const Settings s = Load();
  EXPECT_TRUE(QFile::exists(Path()));
  EXPECT_TRUE(s.StayOnTop);
  EXPECT_FALSE(s.ShowPasswords);
  EXPECT_FALSE(s.ShowOnlyUnassigned);
  EXPECT_TRUE(s.AutoAddUrl);
  EXPECT_FALSE(s.RestorePlacement);
  EXPECT_TRUE(lastUsed.empty());  // the vault keeps "Untitled"
}

TEST_F(SettingsTest, EachSwitchFallsBackToItsOwnDefault) {
  // The store stays open while Load reads, so the values written must already be in the file
  // without the store being closed.
  SettingsStore store = Store();
  store.WriteInteger("StayOnTop", 0);        // readable: off
  store.WriteString("ShowPasswords", "1");   // wrong type: default off
  store.WriteInteger("ShowOnlyUnassigned", -5);  // any non-zero is on
  store.WriteString("AutoAddUrl", "0");      // wrong type: default on
  const Settings s = Load();
  EXPECT_FALSE(s.StayOnTop);
  EXPECT_FALSE(s.ShowPasswords);
  EXPECT_TRUE(s.ShowOnlyUnassigned);
  EXPECT_TRUE(s.AutoAddUrl);
}

TEST_F(SettingsTest, PlacementIsRestoredOnlyWhenAllFiveWereRead) {
  WritePlacement(10, 20, 640, 480, 2);
  Settings s = Load();
  EXPECT_TRUE(s.RestorePlacement);
  EXPECT_EQ((std::array{s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight, s.WindowState}),
            (std::array{10, 20, 640, 480, 2}));

  // The state is read last, so text there spoils the restore but leaves the four bounds already in
  // the record.
  Store().WriteString("WindowState", "2");
  s = Load();
  EXPECT_FALSE(s.RestorePlacement);
  EXPECT_EQ(s.WindowHeight, 480);  // the bounds before it were read all the same

  WritePlacement(10, 20, 640, 480, 2);
  // The name matches WindowTop despite its case, so the integer there becomes text. Left has been
  // read by then, while width keeps the zero of the new record.
  Store().WriteString("windowtop", "20");
  s = Load();
  EXPECT_FALSE(s.RestorePlacement);
  EXPECT_EQ(s.WindowLeft, 10);
  EXPECT_EQ(s.WindowWidth, 0);  // reading stopped at the unreadable one
}

TEST_F(SettingsTest, LastUsedNamesTheVaultWhenItIsText) {
  Store().WriteString("LastUsed", "/home/me/mine.kvl");
  Load();
  EXPECT_EQ(lastUsed, std::vector<QString>{"/home/me/mine.kvl"});

  lastUsed.clear();
  // An empty name counts as no name, so the callback is not called and the vault keeps the name it
  // has.
  Store().WriteString("LastUsed", "");
  Load();
  EXPECT_TRUE(lastUsed.empty());
}

TEST_F(SettingsTest, LastUsedOfAnotherTypeFailsAfterTheRestWasRead) {
  SettingsStore store = Store();
  store.WriteInteger("LastUsed", 1);
  store.WriteInteger("ShowPasswords", 1);
  WritePlacement(1, 2, 3, 4, 0);
  // Declared outside the try block so that what was read before the exception can still be
  // checked.
  Settings s;
  try {
    LoadSettings(s, [this](const QString& name) { lastUsed.push_back(name); }, Path());
    ADD_FAILURE() << "no failure";
  } catch (const ESettingsError& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'LastUsed'");
  }
  // The other values are there although the load failed, so LastUsed must be examined after them
  // and before the callback is called.
  EXPECT_TRUE(s.ShowPasswords);
  EXPECT_TRUE(s.StayOnTop);
  EXPECT_TRUE(s.RestorePlacement);
  EXPECT_TRUE(lastUsed.empty());
}

TEST_F(SettingsTest, NoKeyMeansEverythingStaysOffAndNothingIsWritten) {
  QFile plain(dir_.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The path runs through a plain file as if it were a folder, so it can be neither opened nor
  // created.
  const QString unreachable = dir_.filePath("plain/settings.conf");
  Settings s;
  LoadSettings(s, [this](const QString& name) { lastUsed.push_back(name); }, unreachable);
  // Both switches are on by default in a new file. Without a file even those defaults are not
  // applied, and the record stays as it was passed in.
  EXPECT_FALSE(s.StayOnTop);
  EXPECT_FALSE(s.AutoAddUrl);
  EXPECT_TRUE(lastUsed.empty());
  // Saving gives up quietly as well, so a missing store does not surface as an error to the
  // caller.
  EXPECT_NO_THROW(SaveSettings(s, "x.kvl", MainWindowPlacement{}, QSize(800, 600), unreachable));
}

TEST_F(SettingsTest, SavedValuesReadBackAndAutoAddUrlStaysOneValue) {
  // Puts the value in the file beforehand, so that the save has something to replace.
  Store().WriteInteger("AutoAddUrl", 1);
  Settings s;
  s.StayOnTop = false;
  s.ShowPasswords = true;
  s.ShowOnlyUnassigned = true;
  s.AutoAddUrl = false;
  SaveSettings(s, "Untitled", MainWindowPlacement{5, 6, 700, 500, 1}, QSize(1024, 768), Path());
  const Settings back = Load();
  EXPECT_FALSE(back.StayOnTop);
  EXPECT_TRUE(back.ShowPasswords);
  EXPECT_TRUE(back.ShowOnlyUnassigned);
  EXPECT_FALSE(back.AutoAddUrl);
  EXPECT_TRUE(back.RestorePlacement);
  EXPECT_EQ((std::array{back.WindowLeft, back.WindowTop, back.WindowWidth, back.WindowHeight, back.WindowState}),
            (std::array{5, 6, 700, 500, 1}));
  EXPECT_EQ(lastUsed, std::vector<QString>{"Untitled"});

  QFile file(Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Lower case makes the count catch a second entry under another spelling. Exactly one shows that
  // the save replaced the value instead of adding to it.
  EXPECT_EQ(file.readAll().toLower().count("autoaddurl="), 1);
}

TEST_F(SettingsTest, ClipboardAndLockOptionsReadBackAndBadValuesKeepTheDefaults) {
  const Settings fresh = Load();
  EXPECT_EQ(fresh.ClipboardClearSeconds, 10);
  EXPECT_EQ(fresh.LockAfterIdleMinutes, 0);
  EXPECT_EQ(fresh.LockAfterSystemIdleMinutes, 0);
  EXPECT_TRUE(fresh.LockOnScreenLock);

  Settings s;
  s.ClipboardClearSeconds = 0;
  s.LockAfterIdleMinutes = 5;
  s.LockAfterSystemIdleMinutes = 7;
  s.LockOnScreenLock = false;
  SaveSettings(s, "v.kvl", std::nullopt, QSize(800, 600), Path());
  const Settings back = Load();
  // Zero is a valid stored value and must not be taken for a missing one, which would bring back
  // 10.
  EXPECT_EQ(back.ClipboardClearSeconds, 0);
  EXPECT_EQ(back.LockAfterIdleMinutes, 5);
  EXPECT_EQ(back.LockAfterSystemIdleMinutes, 7);
  EXPECT_FALSE(back.LockOnScreenLock);

  {
    // The block closes this store before the next load. Each bad value replaces a good one saved
    // above, so the defaults checked below cannot be left over from the file.
    SettingsStore store = Store();
    store.WriteInteger("ClipboardClearSeconds", -1);         // negative: the default
    store.WriteString("LockAfterIdleMinutes", "5");          // wrong type: the default
    store.WriteString("lockafterSystemIdleMinutes", "x");    // names match without regard to case
    store.WriteString("LockOnScreenLock", "0");              // wrong type: the default, on
  }
  const Settings bad = Load();
  EXPECT_EQ(bad.ClipboardClearSeconds, 10);
  EXPECT_EQ(bad.LockAfterIdleMinutes, 0);
  EXPECT_EQ(bad.LockAfterSystemIdleMinutes, 0);
  EXPECT_TRUE(bad.LockOnScreenLock);
}

TEST_F(SettingsTest, CompatibleVaultsAndTheFilesNotToOfferSealingReadBack) {
  EXPECT_FALSE(Load().CompatibleVaults);  // sealed unless the user chose otherwise
  EXPECT_TRUE(Load().NoSealOfferFiles.isEmpty());

  Settings s;
  s.CompatibleVaults = true;
  // Names with the settings file's own separators and escapes in them.
  s.NoSealOfferFiles = {"/home/me/a=b.kvl", "/home/me/Tab\there \\ \u00e9t\u00e9.kvl"};
  SaveSettings(s, "Untitled", std::nullopt, QSize(1024, 768), Path());
  const Settings back = Load();
  EXPECT_TRUE(back.CompatibleVaults);
  EXPECT_EQ(back.NoSealOfferFiles, s.NoSealOfferFiles);
}

TEST_F(SettingsTest, UnreadableSealingValuesFallBackToAskingAndSealing) {
  // Each value gets the other's type: text for the switch, a number for the list of files. Neither
  // may raise an error.
  SettingsStore store = Store();
  store.WriteString("CompatibleVaults", "1");
  store.WriteInteger("NoSealOffer", 1);
  const Settings s = Load();
  EXPECT_FALSE(s.CompatibleVaults);
  EXPECT_TRUE(s.NoSealOfferFiles.isEmpty());
}

TEST_F(SettingsTest, PlacementIsWrittenOnlyForACreatedMainWindowOnTheScreen) {
  // Each case saves over the same known placement, so a coordinate that was not written shows up
  // as the old 1 or 2.
  struct Case {
    const char* what;
    std::optional<MainWindowPlacement> placement;
    std::array<int, 5> expected;  // left, top, width, height, state after saving over 1, 2, 3, 4, 0
  };
  const QSize screen(800, 600);
  // On an 800 by 600 screen left must be below 800 and top below 600: 799 is stored, 800 is not.
  // The two are judged separately, so left 800 with top 10 keeps the old left 1 and stores top 10.
  // Negative positions are stored as they are.
  const Case cases[] = {
      {"never created", std::nullopt, {1, 2, 3, 4, 0}},
      {"on the screen", MainWindowPlacement{799, 599, 300, 200, 2}, {799, 599, 300, 200, 2}},
      {"left at the right edge", MainWindowPlacement{800, 10, 300, 200, 0}, {1, 10, 300, 200, 0}},
      {"top below the bottom edge", MainWindowPlacement{10, 900, 300, 200, 0}, {10, 2, 300, 200, 0}},
      {"off to the top left", MainWindowPlacement{-50, -20, 300, 200, 0}, {-50, -20, 300, 200, 0}},
  };
  for (const Case& c : cases) {
    // Puts the old values back before each case, since the case before it has written its own.
    WritePlacement(1, 2, 3, 4, 0);
    SaveSettings(Settings{}, "v.kvl", c.placement, screen, Path());
    const Settings s = Load();
    EXPECT_EQ((std::array{s.WindowLeft, s.WindowTop, s.WindowWidth, s.WindowHeight, s.WindowState}), c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace kelvane
