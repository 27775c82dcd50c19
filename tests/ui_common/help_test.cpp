/*
 * Checks the help system from the page resources to the keys and clicks that open them, and the
 * pictures made for the pages. Context numbers are turned into page addresses and shown in the one
 * window that HelpWindow returns, so the tests read the browser's source to learn which topic a
 * request led to. The context tests attach numbers to the controls of a small window and send F1
 * or a What's This event. The bitmap tests write the tool-bar images to a temporary folder and
 * read the files back.
 */
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "scripted_prompts.h"
#include "storage/errors.h"
#include "ui/common/context_help.h"
#include "ui/common/grey_image_list.h"
#include "ui/common/help_bitmaps.h"
#include "ui/common/help_viewer.h"

namespace kelvane {
namespace {

QString Shown() { return HelpWindow().Browser()->source().toString(); }

TEST(Help, EveryContextNumberOpensItsOwnPage) {
  QStringList pages;
  for (int context : {5, 6, 8, 14, 15, 16}) {
    ShowHelpTopic(context);
    EXPECT_TRUE(HelpWindow().isVisible());
    EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(context)) << context;
    EXPECT_FALSE(HelpWindow().Browser()->documentTitle().isEmpty()) << context;
    EXPECT_GT(HelpWindow().Browser()->toPlainText().size(), 300) << context;
    pages << Shown();
  }
  // Two numbers that led to the same page would leave fewer than six entries here.
  pages.removeDuplicates();
  EXPECT_EQ(pages.size(), 6);

  ShowHelpContents();
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpContentsUrl());
  EXPECT_EQ(HelpWindow().windowTitle(), "Kelvane Help - Contents");
}

// The address is empty for an unknown number, yet the window still gets a text naming that number.
TEST(Help, NumberWithoutPageSaysSo) {
  EXPECT_TRUE(HelpTopicUrl(7).isEmpty());
  ShowHelpTopic(7);
  EXPECT_TRUE(HelpWindow().Browser()->toPlainText().contains("There is no help topic 7."));
}

TEST(Help, EveryLinkBetweenPagesLeadsToAPage) {
  const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
  int links = 0;
  for (QDirIterator it(QStringLiteral(":/help")); it.hasNext();) {
    const QString page = it.next();
    if (!page.endsWith(QStringLiteral(".html"))) continue;
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    // The count goes up in the loop header, so web links skipped by the continue are counted too.
    for (auto m = href.globalMatch(text); m.hasNext(); ++links) {
      const QString target = m.next().captured(1);
      if (target.startsWith(QStringLiteral("http"))) continue;
      EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target))
          << page.toStdString() << " -> " << target.toStdString();
    }
  }
  // Guards against a test that passes without checking: if the help folder were absent from the
  // resources, the loop would not run at all.
  EXPECT_GT(links, 20);
}

// A window like the main window: a tree (5) and a list (6) side by side, and a box inside a panel
// that carries 15 while the box itself has none.
struct ContextWindow {
  // Owns the other widgets: adding them to its layout makes them its children, and inPanel goes
  // with panel. Since inPanel is built with panel as its parent, it must stay declared after it.
  QWidget window;
  QTreeWidget* tree = new QTreeWidget;
  QLineEdit* list = new QLineEdit;
  QWidget* panel = new QWidget;
  QLineEdit* inPanel = new QLineEdit(panel);
  QLineEdit* plain = new QLineEdit;

  ContextWindow() {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : {static_cast<QWidget*>(tree), static_cast<QWidget*>(list), panel,
                       static_cast<QWidget*>(plain)})
      layout->addWidget(w);
    SetHelpContext(tree, 5);
    SetHelpContext(list, 6);
    SetHelpContext(panel, 15);
  }
};

TEST(ContextHelp, ContextComesFromTheControlOrItsNearestEnclosingOne) {
  ContextWindow w;
  EXPECT_EQ(HelpContextOf(w.tree), 5);
  EXPECT_EQ(HelpContextOf(w.list), 6);
  EXPECT_EQ(HelpContextOf(w.inPanel), 15);
  EXPECT_EQ(HelpContextOf(w.plain), 0);
  // With a number on the window, the search from plain no longer ends at 0 but climbs to the
  // window and finds 14.
  SetHelpContext(&w.window, 14);
  EXPECT_EQ(HelpContextOf(w.plain), 14);
  EXPECT_EQ(HelpContextOf(nullptr), 0);
}

TEST(ContextHelp, F1ShowsTheTopicOfTheFocusedControl) {
  ContextWindow w;
  InstallContextHelp(&w.window);
  w.window.show();
  QApplication::setActiveWindow(&w.window);
  // Key focus goes only to a control in the active window, so the test stops here if activation
  // fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));

  const std::vector<std::pair<QWidget*, int>> cases = {{w.tree, 5}, {w.list, 6}, {w.inPanel, 15}};
  for (const auto& [widget, context] : cases) {
    // Hidden before each key press, so that a visible window proves this press opened it and not
    // the one before.
    HelpWindow().hide();
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_F1);
    EXPECT_TRUE(HelpWindow().isVisible()) << context;
    EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(context));
  }

  // No context anywhere: F1 shows nothing.
  HelpWindow().hide();
  w.plain->setFocus();
  QTest::keyClick(w.plain, Qt::Key_F1);
  EXPECT_FALSE(HelpWindow().isVisible());
}

TEST(ContextHelp, ClickAfterTheTitleBarButtonShowsTheClickedControlsTopic) {
  ContextWindow w;
  SetHelpContext(&w.window, 14);
  InstallContextHelp(&w.window, true);
  EXPECT_TRUE(w.window.windowFlags() & Qt::WindowContextHelpButtonHint);
  // Shown only after the help button flag is set, because Qt hides a visible window when its flags
  // change.
  w.window.show();

  HelpWindow().hide();
  // The event is sent straight to the control, in place of the click that follows the title bar
  // button. The list answers with its own 6, while plain has no number and falls back to the
  // window's 14.
  QHelpEvent click(QEvent::WhatsThis, QPoint(2, 2), w.list->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(w.list, &click);
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(6));
  QHelpEvent elsewhere(QEvent::WhatsThis, QPoint(2, 2), w.plain->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(w.plain, &elsewhere);
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(14));
}

TEST(Help, HelpWindowTakesInputWhileAModalDialogIsOpen) {
  test::ScriptedPrompts prompts;
  QWidget* owner = nullptr;
  // The parent is noted while the dialog runs, since the help window is a child of the dialog and
  // is destroyed with it. For the same reason owner is compared inside the block, where the dialog
  // still exists.
  prompts.AnswerDialog([&](QDialog&) {
    ShowHelpTopic(8);
    owner = HelpWindow().parentWidget();
    return int(QDialog::Rejected);
  });
  {
    QDialog dialog;
    dialog.setWindowTitle("Modal");
    Prompts().Exec(dialog);
    EXPECT_EQ(owner, &dialog);
  }
  // The window went with its dialog; the next request makes a free-standing one.
  ShowHelpContents();
  EXPECT_EQ(HelpWindow().parentWidget(), nullptr);
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpContentsUrl());
}

// The eleven tool-bar buttons, each with an image of its own colour.
struct ToolBarImages {
  ImageList hot;
  std::vector<HelpBitmapTool> tools;
  ToolBarImages(int shade) {
    const char* names[] = {"ToolNew",        "ToolOpen", "ToolSave",   "ToolLock",   "ToolPrint",   "ToolFind",
                           "ToolProperties", "ToolCopy", "ToolDelete", "ToolBrowse", "ToolGenerate"};
    for (int i = 0; i < 11; ++i) {
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      // Leaves a transparent border of 2 pixels around a 12 x 12 square. The colour follows from
      // the index and the shade: image 3 with shade 200 is (60, 200, 195), and the largest index,
      // 10, still stays in range with (200, 200, 55).
      for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) image.setPixel(x, y, qRgb(i * 20, shade, 255 - i * 20));
      tools.push_back({QString::fromLatin1(names[i]), hot.Add(image)});
    }
  }
};

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

TEST(CreateHelpBitmaps, WritesElevenPicturesAndRewritesThemOnTheSecondRun) {
  QTemporaryDir root;
  const QString folder = HelpBitmapFolder(root.filePath("bin"));
  EXPECT_EQ(folder, root.filePath("Help"));

  // The second run uses another shade, so its green value shows that the files were written again,
  // while the count of 11 shows that none were added.
  for (int shade : {0, 200}) {
    ToolBarImages images(shade);
    CreateHelpBitmaps(images.hot, images.tools, folder);
    const QStringList files = FilesIn(folder);
    ASSERT_EQ(files.size(), 11) << files.join(' ').toStdString();
    for (std::size_t i = 0; i < images.tools.size(); ++i) {
      const QString path = QDir(folder).filePath(images.tools[i].name + ".bmp");
      QImage written(path, "BMP");
      // An unreadable file gives a null image of size 0 x 0 and stops the test before its pixels
      // are read. 20 x 20 is the 16 x 16 image plus the margins.
      ASSERT_EQ(written.size(), QSize(20, 20)) << path.toStdString();
      const int n = static_cast<int>(i);
      // (4, 3) is image pixel (2, 2), the first opaque one, moved by the margin of 2 left and 1
      // top.
      EXPECT_EQ(written.pixel(2 + 2, 1 + 2), qRgb(n * 20, shade, 255 - n * 20)) << path.toStdString();
      // White where the image is transparent and in the margin: 2 left, 1 top, 2 right, 3 below.
      for (QPoint white : {QPoint(0, 0), QPoint(2, 1), QPoint(19, 19), QPoint(10, 17), QPoint(18, 10)})
        EXPECT_EQ(written.pixel(white), qRgb(255, 255, 255)) << path.toStdString();
      QFile raw(path);
      ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
      // In a BMP file the bits per pixel are a two-byte little-endian number at offset 28, so 30
      // bytes are just enough to hold it.
      const QByteArray header = raw.read(30);
      EXPECT_TRUE(header.startsWith("BM"));
      EXPECT_EQ(static_cast<unsigned char>(header[28]), 24) << "bits per pixel";
    }
  }
}

TEST(CreateHelpBitmaps, StopsAtTheFirstFileThatCannotBeWritten) {
  QTemporaryDir root;
  const QString folder = root.filePath("Help");
  ASSERT_TRUE(QDir().mkpath(folder + "/ToolSave.bmp"));  // a folder where the third file should go
  ToolBarImages images(0);
  try {
    CreateHelpBitmaps(images.hot, images.tools, folder);
    ADD_FAILURE() << "no failure reported";
  } catch (const EFCreateError& e) {
    EXPECT_TRUE(QString::fromStdString(e.what()).contains("ToolSave.bmp")) << e.what();
  }
  // Files written before the failure stay, and nothing after the third is tried. The folder named
  // ToolSave.bmp is not listed because FilesIn asks for files only.
  EXPECT_EQ(FilesIn(folder), QStringList({"ToolNew.bmp", "ToolOpen.bmp"}));
}

}  // namespace
}  // namespace kelvane
