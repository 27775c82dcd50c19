// Sealed vaults through the tray program's own widgets: the format a save writes, the Options
// switch that keeps vaults compatible, opening and unlocking a sealed vault, the offer to seal a
// compatible vault with a master password, and the status bar's format label.
#include <optional>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QFileInfo>

#include "app_fixture.h"
#include "shell/options_dialog.h"
#include "storage/password_compare.h"

namespace kelvane::test {
namespace {

const QByteArray kSealedStart("KELVANE-SEALED\0\x01", 16);

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsSealedFile(const QString& path) { return FileBytes(path).startsWith(kSealedStart); }
bool IsFormat2File(const QString& path) {
  return FileBytes(path).startsWith(QByteArray("KELVANE-SEALED\0\x02", 16));
}

class SealedVaultUiTest : public AppFixture {
 protected:
  // The program started with the given settings file lines, new sealed vaults cheap to derive.
  void Start(const QString& settingsLines = {}) {
    if (!settingsLines.isEmpty()) WriteSettings(settingsLines);
    StartProgram();
    document_->SetNewVaultKdf(kCheapKdf);
  }

  // Starts on path as the last vault used (the rest of the settings file kept); the tray's open
  // flow asks its password, typed from passwords.
  void StartOn(const QString& path, std::vector<QString> passwords) {
    QDir().mkpath(Path("config"));
    SettingsStore store;
    ASSERT_TRUE(store.Open(SettingsFile()));
    store.WriteString("LastUsed", path);
    store.Close();
    Start();
    prompts_.AnswerDialog(TypePasswords(std::move(passwords)));
  }

  QString WriteVault(const QString& name, const std::string& password, VaultFormat format) {
    const QString path = Path(name);
    WriteVaultFile(
        path.toStdString(), password,
        [](VaultDocument& vault) {
          AddRow(vault.passwordEntries, {{"Description", "Mail"}});
        },
        format);
    return path;
  }

  // The status bar's format label as the user sees it; empty while it is hidden.
  std::string FormatShown() const {
    const QLabel* label = Window()->fileFormatLabel;
    return label->isHidden() ? std::string() : label->text().toStdString();
  }

  // Queues answer for the offer to seal, keeping the offer's text.
  void AnswerOffer(std::function<void(QMessageBox&)> answer) {
    prompts_.AnswerDialog([this, answer](QDialog& dialog) {
      auto* box = qobject_cast<QMessageBox*>(&dialog);
      if (!box || box->windowTitle() != "Seal Vault") {
        ADD_FAILURE() << "the offer to seal was expected, not " << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
      }
      offerText_ = box->text() + "\n" + box->informativeText();
      answer(*box);
      EXPECT_FALSE(box->isVisible());
      return dialog.result();
    });
  }

  // How many times the offer to seal was shown.
  int OffersShown() const {
    int offers = 0;
    for (const AskedQuestion& asked : prompts_.Asked())
      offers += asked.kind == AskedQuestion::Dialog && asked.title == "Seal Vault";
    return offers;
  }

  // Entries of the vault file at path as a later start reads it with password; nullopt when that
  // password does not open it.
  static std::optional<int> EntriesWith(const QString& path, const std::string& password) {
    VaultDocument vault;
    struct Typed final : PasswordPrompt {
      bool Execute(std::string_view expected, std::string_view) override { return SamePassword(expected, password); }
      bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override { return accepts(password); }
      std::string password;
    } typed;
    typed.password = password;
    vault.SetPasswordDlg(&typed);
    try {
      vault.OpenFile(path.toStdString());
    } catch (const EPasswordCancelled&) {
      return std::nullopt;
    }
    return vault.passwordEntries.RecordCount();
  }

  QString offerText_;
};

// Which format a vault that gets its master password is written in, by the path that gives it
// and by the CompatibleVaults setting, read at start or changed in the Options dialog.
struct FormatCase {
  const char* name;
  bool compatibleAtStart;
  std::optional<bool> optionsChangeTo;
  bool throughSaveAs;  // a new vault saved as a file; otherwise Set Master Password on a file without one
  bool format2;        // saved in format 2; otherwise compatible
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class NewMasterPasswordFormat : public SealedVaultUiTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(NewMasterPasswordFormat, IsFormat2UnlessVaultsAreKeptCompatible) {
  const FormatCase& c = GetParam();
  const QString settingsLines = c.compatibleAtStart ? "CompatibleVaults=int:1\n" : "";
  const QString path = c.throughSaveAs ? Path("new.kvl") : WriteVault("plain.kvl", "", VaultFormat::Compatible);
  Start((c.throughSaveAs ? QString() : "LastUsed=text:" + path + "\n") + settingsLines);
  OpenWindow();
  EXPECT_EQ(FormatShown(), c.throughSaveAs ? "" : "Compatible format");

  if (c.optionsChangeTo) {
    prompts_.AnswerDialog([&c](QDialog& dialog) {
      auto& options = static_cast<OptionsDialog&>(dialog);
      EXPECT_EQ(options.compatibleVaultsCheckBox->isChecked(), c.compatibleAtStart);
      options.compatibleVaultsCheckBox->setChecked(*c.optionsChangeTo);
      options.okButton->click();
      return options.result();
    });
    Window()->optionsAction->trigger();
  }

  if (c.throughSaveAs) {
    AddRow(document_->passwordEntries, {{"Description", "Mail"}});
    prompts_.AnswerFile(path);
    prompts_.AnswerMessage(MsgResult::Yes);  // create the new file
    prompts_.AnswerDialog(TypePasswords({"Secret"}));
    Window()->saveAsAction->trigger();
  } else {
    prompts_.AnswerDialog(TypePasswords({"Secret"}));
    Window()->masterPasswordAction->trigger();
  }

  // A new password makes format 2 (c.format2), where letter case counts, unless vaults are kept
  // compatible, whose rule takes a-z = A-Z.
  EXPECT_EQ(IsFormat2File(path), c.format2);
  EXPECT_FALSE(IsSealedFile(path)) << "no new format-1 sealed file";
  EXPECT_EQ(FormatShown(), c.format2 ? "Vault format 2" : "Compatible format");
  EXPECT_EQ(EntriesWith(path, "Secret"), 1);
  EXPECT_EQ(EntriesWith(path, "SECRET"), c.format2 ? std::nullopt : std::optional<int>(1));
  EXPECT_EQ(EntriesWith(path, "wrong"), std::nullopt);
  EXPECT_EQ(OffersShown(), 0);

  // The switch outlives the program.
  EndProgram();
  const bool compatibleNow = c.optionsChangeTo.value_or(c.compatibleAtStart);
  EXPECT_TRUE(ReadSettings().contains(QString("CompatibleVaults=int:%1").arg(compatibleNow ? 1 : 0)))
      << ReadSettings().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    , NewMasterPasswordFormat,
    ::testing::Values(FormatCase{"SaveAsByDefault", false, std::nullopt, true, true},
                      FormatCase{"SetMasterPasswordByDefault", false, std::nullopt, false, true},
                      FormatCase{"SaveAsKeptCompatibleAtStart", true, std::nullopt, true, false},
                      FormatCase{"SetMasterPasswordKeptCompatibleAtStart", true, std::nullopt, false, false},
                      FormatCase{"SetMasterPasswordAfterOptionsTurnedOn", false, true, false, false},
                      FormatCase{"SaveAsAfterOptionsTurnedOff", true, false, true, true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A vault kept readable by older versions asks before a save would lose what only format 2
// keeps, listing it: Cancel saves nothing, No saves in the older format and loses it, Yes saves
// in format 2.
TEST_F(SealedVaultUiTest, AVaultKeptCompatibleAsksBeforeASaveLosesWhatOnlyFormat2Keeps) {
  Start("CompatibleVaults=int:1\n");
  OpenWindow();
  AddRow(document_->passwordEntries, {{"Description", "Почта"}, {"Tags", "work"}});
  const QString path = Path("kept.kvl");
  const auto saveAs = [&](MsgResult answer) {
    prompts_.AnswerFile(path);
    if (!QFileInfo::exists(path)) prompts_.AnswerMessage(MsgResult::Yes);  // create the new file
    prompts_.AnswerDialog(TypePasswords({"Secret"}));
    prompts_.AnswerMessage(answer);
    Window()->saveAsAction->trigger();
  };
  const auto lossQuestion = [&] {
    const AskedQuestion& asked = prompts_.Asked().back();
    EXPECT_EQ(asked.title, "Confirm");
    EXPECT_EQ(asked.buttons, MsgButtons::YesNoCancel);
    return asked.text.toStdString();
  };

  saveAs(MsgResult::Cancel);
  EXPECT_EQ(lossQuestion(),
            "Saving \"kept.kvl\" in the compatible format, which older versions read, would lose:\n"
            "  password entry \"Почта\": Description holds characters Windows-1252 lacks\n"
            "  password entry \"Почта\": Tags is kept only in vault format 2\n\n"
            "Yes saves in vault format 2, which keeps everything.\nNo saves in the compatible format and "
            "loses it.");
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(document_->IsModified());

  // The vault file at path as a later start reads it.
  const auto firstEntry = [&](const char* field) {
    VaultDocument reread;
    struct Typed final : PasswordPrompt {
      bool Execute(std::string_view expected, std::string_view) override {
        return SamePassword(expected, "Secret");
      }
      bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override {
        return accepts("Secret");
      }
    } typed;
    reread.SetPasswordDlg(&typed);
    reread.OpenFile(path.toStdString());
    reread.passwordEntries.First();
    return std::string(reread.passwordEntries.FieldByName(field).AsString());
  };
  saveAs(MsgResult::No);
  ASSERT_TRUE(QFileInfo::exists(path));
  EXPECT_FALSE(IsFormat2File(path));
  EXPECT_FALSE(IsSealedFile(path));
  EXPECT_EQ(firstEntry("Description"), "{U+041F}{U+043E}{U+0447}{U+0442}{U+0430}");
  EXPECT_EQ(firstEntry("Tags"), "");

  // The window still holds all of it, and at the next save format 2 keeps it.
  AddRow(document_->passwordEntries, {{"Description", "Bank"}});
  prompts_.AnswerMessage(MsgResult::Yes);
  Window()->saveAction->trigger();
  EXPECT_TRUE(IsFormat2File(path));
  EXPECT_EQ(FormatShown(), "Vault format 2");
  EXPECT_EQ(firstEntry("Description"), "Почта");
  EXPECT_EQ(firstEntry("Tags"), "work");
}

TEST_F(SealedVaultUiTest, ASealedVaultOpensWithItsPasswordAndIsNotOfferedSealing) {
  const QString path = WriteVault("sealed.kvl", "pw", VaultFormat::Sealed);
  StartOn(path, {"wrong", "PW"});
  prompts_.AnswerMessage(MsgResult::OK);  // "You have entered an invalid password."
  OpenWindow();
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
  EXPECT_EQ(FormatShown(), "Sealed");
  EXPECT_EQ(OffersShown(), 0);

  // A new vault has no file, and no format to show yet.
  Window()->newFileAction->trigger();
  EXPECT_EQ(FormatShown(), "");
}

TEST_F(SealedVaultUiTest, ThreeWrongPasswordsLeaveASealedVaultUnreadAndUntouched) {
  const QString path = WriteVault("sealed.kvl", "pw", VaultFormat::Sealed);
  const QByteArray before = FileBytes(path);
  StartOn(path, {"a", "b", "c"});
  for (int i = 0; i < 4; ++i) prompts_.AnswerMessage(MsgResult::OK);
  tray_->pmnTrayOpenClick();
  EXPECT_EQ(prompts_.Last().text, "Invalid password or damaged vault");
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 0);
  EXPECT_EQ(document_->FileName(), kUntitled);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(FormatShown(), "");
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(SealedVaultUiTest, LockedSealedVaultUnlocksOnlyWithItsPasswordAndSavesSealedAfterwards) {
  const QString path = WriteVault("sealed.kvl", "pw", VaultFormat::Sealed);
  StartOn(path, {"pw"});
  OpenWindow();
  Window()->lockAction->setChecked(false);
  Window()->lockAction->trigger();  // checks: locked, the kept key wiped
  ASSERT_TRUE(document_->IsLocked());
  Window()->close();

  // A wrong password three times: the window stays hidden.
  prompts_.AnswerDialog(TypePasswords({"x", "y", "z"}));
  for (int i = 0; i < 4; ++i) prompts_.AnswerMessage(MsgResult::OK);
  EXPECT_FALSE(tray_->pmnTrayOpenClick());
  EXPECT_TRUE(prompts_.Last().text.startsWith("You did not supply the correct master")) << prompts_.Last().text.toStdString();
  EXPECT_FALSE(Window()->isVisible());

  prompts_.AnswerDialog(TypePasswords({"pw"}));
  ASSERT_TRUE(tray_->pmnTrayOpenClick());
  EXPECT_EQ(FormatShown(), "Sealed");

  // The key is derived again for the save, from the same password.
  AddRow(document_->passwordEntries, {{"Description", "Bank"}});
  Window()->saveAction->trigger();
  EXPECT_TRUE(IsSealedFile(path));
  EXPECT_EQ(EntriesWith(path, "pw"), 2);
  EXPECT_EQ(OffersShown(), 0);
}

TEST_F(SealedVaultUiTest, AWeakKeyDerivationIsShownUntilTheNextSaveRaisesIt) {
  const QString path = WriteVault("weak.kvl", "pw", VaultFormat::Sealed);  // 1 pass over 8 KiB
  StartOn(path, {"pw"});
  constexpr KdfParameters kPolicy{2, 2 * kMinSealedMemLimit};
  document_->SetNewVaultKdf(kPolicy);
  OpenWindow();
  EXPECT_EQ(FormatShown(), "Sealed, weak key derivation");
  EXPECT_TRUE(Window()->fileFormatLabel->toolTip().contains("The next save makes it as strong as a new vault's"))
      << Window()->fileFormatLabel->toolTip().toStdString();

  AddRow(document_->passwordEntries, {{"Description", "Bank"}});
  Window()->saveAction->trigger();
  EXPECT_EQ(FormatShown(), "Sealed");
  EXPECT_EQ(document_->SealedKdf(), kPolicy);
  const QByteArray header = FileBytes(path).left(32);
  EXPECT_EQ(header.mid(20, 12), QByteArray("\x02\0\0\0\0\x40\0\0\0\0\0\0", 12)) << "2 passes over 16 KiB";
  EXPECT_EQ(EntriesWith(path, "pw"), 2);
}

// Answers to the offer to seal: a button, with the check box set as given, or Escape.
std::function<void(QMessageBox&)> Click(QMessageBox::StandardButton button, bool dontAskAgain = false) {
  return [button, dontAskAgain](QMessageBox& box) {
    box.checkBox()->setChecked(dontAskAgain);
    box.button(button)->click();
  };
}

std::function<void(QMessageBox&)> PressEscape() {
  return [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
}

// The offer comes after each read of a compatible file with a master password, on both paths that
// read one: the tray's open flow at a start of the program and File > Open in the running one.
struct OfferPath {
  const char* name;
  bool throughFileOpen;
};

void PrintTo(const OfferPath& path, std::ostream* out) { *out << path.name; }

class SealOffer : public SealedVaultUiTest, public ::testing::WithParamInterface<OfferPath> {
 protected:
  void SetUp() override {
    SealedVaultUiTest::SetUp();
    vault_ = WriteVault("old.kvl", "pw", VaultFormat::Compatible);
    // An earlier save left the first version as the backup, unprotected as the file.
    backup_ = Path("old.~kv");
    ASSERT_TRUE(QFile::copy(vault_, backup_));
  }

  // Reads name (password "pw") on the path under test; answer, when given, answers the offer.
  void Read(const QString& name, std::function<void(QMessageBox&)> answer = {}) {
    if (GetParam().throughFileOpen) {
      if (!document_) {
        Start();
        OpenWindow();
      }
      prompts_.AnswerFile(name);
      prompts_.AnswerDialog(TypePasswords({"pw"}));
      if (answer) AnswerOffer(std::move(answer));
      Window()->openAction->trigger();
    } else {
      EndProgram();  // the settings are written, as at every end
      StartOn(name, {"pw"});
      if (answer) AnswerOffer(std::move(answer));
      OpenWindow();
    }
    ASSERT_EQ(document_->FileName(), name.toStdString());
  }

  QString vault_, backup_;
};

TEST_P(SealOffer, SaysWhatTheCompatibleFormatLeavesOpenAndYesSealsFileAndBackupAtOnce) {
  Read(vault_, Click(QMessageBox::Yes));
  EXPECT_EQ(OffersShown(), 1);
  for (const char* warning : {"Anyone who has the file and any copy of Kelvane can read every entry",
                              "The master password only guards the window",
                              "Copying 50 bytes from another vault into the file removes the master password",
                              "The master password itself can be read from the file: never use it anywhere else"})
    EXPECT_TRUE(offerText_.contains(warning)) << warning;
  EXPECT_TRUE(offerText_.contains("\"old.kvl\""));

  EXPECT_TRUE(IsSealedFile(vault_));
  EXPECT_TRUE(IsSealedFile(backup_)) << "the backup must not keep the unprotected version";
  EXPECT_EQ(EntriesWith(vault_, "pw"), 1);
  EXPECT_EQ(EntriesWith(backup_, "pw"), 1);
  EXPECT_EQ(FormatShown(), "Sealed");
  EXPECT_FALSE(document_->IsModified());

  // Sealed, it is not offered again.
  Read(vault_);
  EXPECT_EQ(OffersShown(), 1);
  EXPECT_EQ(FormatShown(), "Sealed");
}

TEST_P(SealOffer, NoAndEscapeAskAgainAtTheNextReadUntilTheUserSaysNotToAskForThisFile) {
  const QByteArray before = FileBytes(vault_);
  Read(vault_, Click(QMessageBox::No));
  Read(vault_, PressEscape());
  Read(vault_, Click(QMessageBox::No, true));
  EXPECT_EQ(OffersShown(), 3);
  EXPECT_EQ(FileBytes(vault_), before);
  EXPECT_EQ(FileBytes(backup_), before);
  EXPECT_EQ(FormatShown(), "Compatible format");

  // Not asked again for that file, under any of its names; the vault file is not touched for it.
  Read(vault_);
  ASSERT_TRUE(QFile::link(vault_, Path("link.kvl")));
  Read(Path("link.kvl"));
  EXPECT_EQ(OffersShown(), 3);
  EXPECT_EQ(FileBytes(vault_), before);

  // Another compatible file is still asked about.
  const QString other = WriteVault("other.kvl", "pw", VaultFormat::Compatible);
  Read(other, Click(QMessageBox::No));
  EXPECT_EQ(OffersShown(), 4);

  // Remembered across starts.
  EndProgram();
  EXPECT_TRUE(ReadSettings().contains("NoSealOffer=text:" + QFileInfo(vault_).canonicalFilePath()))
      << ReadSettings().toStdString();
}

TEST_P(SealOffer, YesOnAFileThatMayNotBeWrittenSaysSoAndLeavesTheFile) {
  const QByteArray before = FileBytes(vault_);
  ASSERT_TRUE(QFile::setPermissions(vault_, QFile::ReadOwner));
  prompts_.AnswerMessage(MsgResult::OK);  // the failed save, reported
  Read(vault_, Click(QMessageBox::Yes));
  EXPECT_TRUE(prompts_.Last().text.contains("Cannot write file")) << prompts_.Last().text.toStdString();
  EXPECT_EQ(FileBytes(vault_), before);
  EXPECT_EQ(FileBytes(backup_), before);
  EXPECT_EQ(FormatShown(), "Compatible format");
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
}

TEST_P(SealOffer, IsNotMadeForAVaultWithoutAMasterPassword) {
  const QString plain = WriteVault("plain.kvl", "", VaultFormat::Compatible);
  if (GetParam().throughFileOpen) {
    Start();
    OpenWindow();
    prompts_.AnswerFile(plain);
    Window()->openAction->trigger();
  } else {
    Start("LastUsed=text:" + plain + "\n");
    OpenWindow();
  }
  EXPECT_EQ(document_->FileName(), plain.toStdString());
  EXPECT_EQ(OffersShown(), 0);
  EXPECT_EQ(FormatShown(), "Compatible format");
}

INSTANTIATE_TEST_SUITE_P(, SealOffer,
                         ::testing::Values(OfferPath{"TrayOpen", false}, OfferPath{"FileOpen", true}),
                         [](const ::testing::TestParamInfo<OfferPath>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane::test
