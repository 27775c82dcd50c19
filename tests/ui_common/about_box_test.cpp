/*
 * Tests the about dialog at two levels. Most tests build AboutDialog directly from a made-up
 * version record and maker texts, then read its widgets. The link test replaces the desktop's URL
 * handling with a catcher object, and the last test runs AboutBox through scripted prompts and
 * compares it with the program's own version record.
 */
#include "ui/common/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/version_info.h"
#include "scripted_prompts.h"

namespace kelvane {
namespace {

const VersionRecord kRecord = {
    {"ProductName", "Kelvane"},
    {"ProductVersion", "2.0"},
    {"LegalCopyright", QString::fromUtf8("Copyright \u00a9 2026")},
    {"LegalTrademarks", "Kelvane is a trade mark"},  // spelled otherwise than the key we read
    {"CompanyName", "Orvesta"},
};

AboutTexts Texts() {
  return {" Orvesta. All rights reserved.", {"Orvesta", "1 Example Street", "Telephone 123"},
          "https://www.orvesta.example", "info@orvesta.example"};
}

TEST(AboutDialog, ShowsTheRecordAndTheMakerTexts) {
  AboutDialog form(VersionInfo(kRecord), Texts());
  EXPECT_EQ(form.windowTitle(), "Kelvane");
  // The trade mark sign is expected right after the product name, though no value in the record
  // contains it.
  EXPECT_EQ(form.productLabel->text(), QString::fromUtf8("Kelvane\u2122 version 2.0"));
  EXPECT_TRUE(form.productLabel->font().bold());
  EXPECT_EQ(form.copyrightLabel->text(),
            QString::fromUtf8("Copyright \u00a9 2026 Orvesta. All rights reserved."));
  EXPECT_EQ(form.webSiteLink->text(), "https://www.orvesta.example");
  EXPECT_EQ(form.emailLink->text(), "info@orvesta.example");
  EXPECT_TRUE(form.webSiteLink->font().underline());
  EXPECT_EQ(form.emailLink->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.okButton->text(), "OK");
  EXPECT_TRUE(form.okButton->isDefault());
  // These captions and maker lines are looked up by text among all child labels, so their order
  // and position are not tested.
  QStringList labels;
  for (QLabel* l : form.findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"For information contact:", "Orvesta", "1 Example Street", "Telephone 123",
                           "internet:", "e-mail:"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
  EXPECT_GE(form.sizeHint().width(), 422);
  EXPECT_GE(form.sizeHint().height(), 241);
}

TEST(AboutDialog, MissingValuesLeaveTheirPlaceEmpty) {
  VersionRecord noVersion = kRecord;
  noVersion.remove("ProductVersion");
  AboutDialog partial(VersionInfo(noVersion), Texts());
  // The fixed words stay, so the expected text ends in a space.
  EXPECT_EQ(partial.productLabel->text(), QString::fromUtf8("Kelvane\u2122 version "));

  AboutDialog empty(VersionInfo(VersionRecord{}), Texts());
  EXPECT_EQ(empty.windowTitle(), "");
  EXPECT_EQ(empty.productLabel->text(), QString::fromUtf8("\u2122 version "));
}

// Receives the URLs in place of the desktop. QDesktopServices calls the handler by its slot name,
// hence Q_OBJECT and the moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
  bool busyWhileOpening = false;
 public slots:
  void open(const QUrl& url) {
    opened << url;
    // Sampled inside the call, since the cursor at the moment of opening can't be seen afterwards.
    // overrideCursor is null when none is set.
    busyWhileOpening = QApplication::overrideCursor() &&
                       QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  }
};

TEST(AboutDialog, LinksOpenTheAddressesUnderABusyCursorForAboutASecond) {
  UrlCatcher catcher;
  // Must come before the clicks, or they would open real programs on the machine.
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  QDesktopServices::setUrlHandler("mailto", &catcher, "open");
  AboutDialog form(VersionInfo(kRecord), Texts());
  form.show();

  QTest::mouseClick(form.webSiteLink, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0], QUrl("https://www.orvesta.example"));
  EXPECT_TRUE(catcher.busyWhileOpening);
  // The busy cursor must also outlast the click itself.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Runs the event loop until the cursor is restored; 10 seconds is only the upper limit. The
  // second click thus starts without a busy cursor left from the first.
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 10000));

  QTest::mouseClick(form.emailLink, Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 2);
  // The label shows the bare address; the mailto scheme appears only in the opened URL.
  EXPECT_EQ(catcher.opened[1], QUrl("mailto:info@orvesta.example"));
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 10000));

  // The handlers point to the local catcher, so they are removed before it goes.
  QDesktopServices::unsetUrlHandler("https");
  QDesktopServices::unsetUrlHandler("mailto");
}

TEST(AboutBox, ExecuteShowsTheProgramRecordModally) {
  test::ScriptedPrompts prompts;
  QString product;
  // Runs while the dialog is shown. The label text is copied out for the checks after Execute, and
  // Escape rejects the dialog, so result gives the rejected code.
  prompts.AnswerDialog([&](QDialog& dialog) {
    product = dialog.findChild<QLabel*>("lblProduct")->text();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    return dialog.result();
  });
  AboutBox about;
  about.Execute();
  // Compared with the program's own record and not with fixed texts, so a new version number
  // doesn't break the test.
  EXPECT_EQ(prompts.Last().title, AppVersionInfo().GetValue(vkProductName));
  EXPECT_EQ(product, AppVersionInfo().GetValue(vkProductName) + QChar(0x2122) + " version " +
                         AppVersionInfo().GetValue(vkProductVersion));
}

}  // namespace
}  // namespace kelvane

#include "about_box_test.moc"
