#pragma once
// The About dialog: product, version and copyright from the version record, the maker's contact
// details and two live links.
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QUrl>

#include "platform/version_info.h"

class QPushButton;

class QFrame;
class QVBoxLayout;
class QHBoxLayout;
namespace kelvane {

// A label that reads as a link (blue, underlined, hand cursor) and reports left clicks.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Opens url with the desktop's handler under the busy cursor, which stays for one second whatever the
// handler does, so that the click is seen to have been taken.
void OpenWithBusyCursor(const QUrl& url);

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  AboutDialog(const VersionInfo& version, const AboutTexts& texts, QWidget* parent = nullptr);

  QLabel* productPicture;
  QLabel* productLabel;
  QLabel* copyrightLabel;
  LinkLabel* webSiteLink;
  LinkLabel* emailLink;
  QPushButton* okButton;

 private:
  QFrame* BuildPicturePanel();
  QVBoxLayout* BuildContactColumn(const AboutTexts& texts);
  QHBoxLayout* BuildLowerRow(const AboutTexts& texts);
  void WebSiteLinkClick();
  void EmailLinkClick();

  AboutTexts texts_;
};

// Shows the About dialog, made for each Execute and destroyed after it.
class AboutBox : public QObject {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* owner = nullptr);
  void Execute();

 private:
  QWidget* owner_;
};

}  // namespace kelvane
