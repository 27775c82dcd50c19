/*
 * Decides whether a vault qualifies for sealing, asks the user in a message box, and acts on the
 * answer. Yes switches the document's save format and writes the file at once; a ticked box
 * together with No records the file in the settings so that later calls return early.
 */
#include "ui/main/seal_offer.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "shell/settings.h"
#include "storage/vault_document.h"

namespace kelvane {

void OfferToSeal(QWidget* parent, VaultDocument& document, Settings& settings) {
  // The sealed format relies on the master password, so a vault without one gets no offer.
  if (document.FileFormat() != VaultFormat::Compatible || document.MasterPassword().empty()) return;
  const QFileInfo file(QString::fromStdString(document.FileName()));
  // Links resolved, so that every name of one file shares the answer.
  const QString canonicalPath = file.canonicalFilePath();
  // canonicalFilePath is empty when the file does not exist; there would then be no path under
  // which to remember an answer.
  if (canonicalPath.isEmpty() || settings.NoSealOfferFiles.contains(canonicalPath)) return;

  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("SealOfferBox"));
  box.setWindowTitle(QStringLiteral("Seal Vault"));
  box.setIcon(QMessageBox::Warning);
  // Plain text keeps a file name that holds markup characters from being shown as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(QStringLiteral("\"%1\" is saved in the compatible format, which does not protect what it holds:")
                  .arg(file.fileName()));
  box.setInformativeText(
      QStringLiteral("- Anyone who has the file and any copy of Kelvane can read every entry.\n"
                     "- The master password only guards the window, not the file.\n"
                     "- Copying 50 bytes from another vault into the file removes the master password.\n"
                     "- The master password itself can be read from the file: never use it anywhere else.\n\n"
                     "Sealed, the vault can be read only with its master password; older versions of "
                     "Kelvane cannot open it.\n\n"
                     "Seal this vault now?"));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  auto* dontAskAgain = new QCheckBox(QStringLiteral("Don't ask again for this file"), &box);
  dontAskAgain->setObjectName(QStringLiteral("ckbDontAskAgain"));
  box.setCheckBox(dontAskAgain);
  Prompts().Exec(box);

  // The tick counts only without Yes: a user who ticks it and still chooses Yes gets the vault
  // sealed, and the file is not added to the list.
  if (box.clickedButton() == box.button(QMessageBox::Yes)) {
    try {
      // The format has to be set before the save, which takes no format of its own.
      document.SetSaveFormat(VaultFormat::Sealed);
      document.SaveToFile(document.FileName());
    } catch (const std::exception& failure) {
      ReportFailure(parent, failure);
    }
  } else if (dontAskAgain->isChecked()) {
    settings.NoSealOfferFiles.append(canonicalPath);
  }
}

}  // namespace kelvane
