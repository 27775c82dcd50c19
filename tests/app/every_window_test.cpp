// Every window and dialog. At the scale the test runs at (ctest runs it at QT_SCALE_FACTOR 2) each
// text-bearing control is at least as large as its text needs, so nothing is clipped, and the
// pictures are drawn with the screen's pixels. With KELVANE_SHOTS set to a folder, each window is
// also saved there as a PNG named after it and the scale, to be looked at. To a screen reader,
// every control that takes input or acts has a name.
#include <algorithm>
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QToolBar>
#include <QTreeWidget>

#include "ui/main/search_box.h"

#include "app_fixture.h"
#include "platform/version_info.h"
#include "shell/options_dialog.h"
#include "ui/common/about_box.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/category_tree.h"
#include "ui/main/find_dialog.h"
#include "ui/main/main_window.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/password_generator_dialog.h"
#include "ui/main/password_health_dialog.h"
#include "ui/main/tool_bar_images.h"
#include "platform/shell_icons.h"
#include "ui/prompts/get_password_form.h"
#include "ui/prompts/password_form.h"

namespace kelvane::test {
namespace {

QString Describe(const QWidget& widget) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) text = label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) text = button->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) text = group->title();
  return QStringLiteral("%1 %2 \"%3\"").arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName(),
                                          text);
}

// The text as it shows: the mnemonic marks taken out.
QString Shown(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The room a text-bearing control needs to show its whole text; invalid for one with no text.
// Push and tool buttons need their text inside their frame (a style's wider minimum for buttons is
// a look, not a need); check boxes, radio buttons and labels their minimum size hint; a wrapped
// label the height its width gives; a group box its title.
QSize Needed(QWidget& control) {
  const QFontMetrics metrics = control.fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    if (Shown(label->text()).trimmed().isEmpty() || !label->pixmap().isNull()) return {};
    if (label->wordWrap()) return {0, label->heightForWidth(label->width())};
    return label->minimumSizeHint();
  }
  if (auto* group = qobject_cast<QGroupBox*>(&control)) {
    if (group->title().isEmpty()) return {};
    return {metrics.horizontalAdvance(Shown(group->title())), 0};
  }
  auto* button = qobject_cast<QAbstractButton*>(&control);
  if (!button || Shown(button->text()).trimmed().isEmpty()) return {};
  // A tool button that shows only its picture keeps its text for the tip.
  if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
    return {};
  if (qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)) {
    constexpr int kFrame = 2;
    int width = metrics.horizontalAdvance(Shown(button->text())) + 2 * kFrame;
    if (!button->icon().isNull()) width += button->iconSize().width() + kFrame;
    return {width, metrics.height()};
  }
  return button->minimumSizeHint();
}

// The visible controls smaller than their text needs.
QStringList ClippedControls(QWidget& window) {
  QStringList clipped;
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&window)) continue;
    const QSize needed = Needed(*child);
    if (!needed.isValid()) continue;
    if (child->width() < needed.width() || child->height() < needed.height())
      clipped << QStringLiteral("%1 is %2x%3, needs %4x%5")
                     .arg(Describe(*child))
                     .arg(child->width())
                     .arg(child->height())
                     .arg(needed.width())
                     .arg(needed.height());
  }
  return clipped;
}

void Check(QWidget& window, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QStringList clipped = ClippedControls(window);
  EXPECT_TRUE(clipped.isEmpty()) << name.toStdString() << ":\n  " << clipped.join("\n  ").toStdString();
  const QString shots = qEnvironmentVariable("KELVANE_SHOTS");
  if (!shots.isEmpty()) {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    QDir().mkpath(shots);
    window.grab().save(QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(name, scale)));
  }
  window.hide();
}

class EveryWindowTest : public AppFixture {
 protected:
  struct Dialog {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
  };

  // The program's dialogs, each made over the open main window.
  std::vector<Dialog> Dialogs() {
    return {
        {"password-entry",
         [&] {
           return std::make_unique<PasswordEntryDialog>(document_->passwordSource, settings_, Window());
         }},
        {"card-entry",
         [&] { return std::make_unique<CardEntryDialog>(document_->cardSource, settings_, Window()); }},
        {"options", [&] { return std::make_unique<OptionsDialog>(settings_, Window()); }},
        {"generator", [&] { return std::make_unique<PasswordGeneratorDialog>(Window()); }},
        {"find", [&] { return std::make_unique<FindDialog>(Window()); }},
        {"password-health", [&] { return std::make_unique<PasswordHealthDialog>(*Window(), *document_); }},
        {"about",
         [&] { return std::make_unique<AboutDialog>(AppVersionInfo(), BuildAboutTexts(), Window()); }},
        {"master-password", [&] { return std::make_unique<PasswordForm>(Window()); }},
        {"enter-password", [&] { return std::make_unique<GetPasswordForm>(Window()); }},
    };
  }
};

TEST_F(EveryWindowTest, EveryWindowAndDialogGivesItsTextsTheRoomTheyNeed) {
  StartProgram();
  OpenWindow();
  Check(*Window(), "main-window");
  for (const Dialog& c : Dialogs()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> dialog = c.make();
    Check(*dialog, QString::fromLatin1(c.name));
  }
  // The list filtered by the search box, and the window locked with its password prompt.
  for (const char* description : {"Caf\xC3\xA9 Noir", "Bank", "Cafeteria", "Mail"})
    AddRow(document_->passwordEntries, {{"Description", description}, {"Account", "me"}});
  Window()->show();
  Window()->searchBox->setText(QStringLiteral("cafe"));
  Check(*Window(), "main-window-search");
  Window()->show();
  document_->SetMasterPassword("pw");
  host_->LockNow();
  ASSERT_TRUE(Window()->LockedView());
  Check(*Window(), "main-window-locked");
}

// The roles of controls that take input or act.
bool Acts(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::PageTabList:
    case QAccessible::PageTab:
      return true;
    default:
      return false;
  }
}

// The acting controls under face that a screen reader could not name.
void CollectUnnamed(QAccessibleInterface* face, QStringList& unnamed) {
  if (!face || face->state().invisible) return;
  if (Acts(face->role()) && face->text(QAccessible::Name).trimmed().isEmpty()) {
    const QObject* object = face->object();
    unnamed << QStringLiteral("%1 %2 (role %3)")
                   .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
                        object ? object->objectName() : QString())
                   .arg(int(face->role()), 0, 16);
  }
  // The cells of a grid or tree are its contents, named by their text; their frame is checked above.
  if (face->role() == QAccessible::Tree || face->role() == QAccessible::Table || face->role() == QAccessible::List)
    return;
  for (int i = 0; i < face->childCount(); ++i) CollectUnnamed(face->child(i), unnamed);
}

TEST_F(EveryWindowTest, EveryControlThatActsHasANameForScreenReaders) {
  StartProgram();
  OpenWindow();
  const auto expectNamed = [](QWidget& window, const char* name) {
    window.show();
    QApplication::processEvents();
    QStringList unnamed;
    CollectUnnamed(QAccessible::queryAccessibleInterface(&window), unnamed);
    EXPECT_TRUE(unnamed.isEmpty()) << name << ": controls without a name:\n  " << unnamed.join("\n  ").toStdString();
    window.hide();
  };
  expectNamed(*Window(), "main-window");
  for (const Dialog& c : Dialogs()) {
    std::unique_ptr<QWidget> dialog = c.make();
    expectNamed(*dialog, c.name);
  }
}

// The pictures of the tool bar, the category tree, the password list and the About box are drawn
// with the screen's pixels, not enlarged from the designed ones: at a scale of 2 each shows the
// 32 x 32 drawing (the About picture twice its designed size).
TEST_F(EveryWindowTest, EveryPictureIsDrawnWithTheScreensPixels) {
  StartProgram();
  OpenWindow();
  const qreal ratio = Window()->devicePixelRatioF();
  const int side = qRound(16 * ratio);
  if (side == 16) GTEST_SKIP() << "runs at a scale of 1";
  ASSERT_NE(std::find(std::begin(kSharperPictureSides), std::end(kSharperPictureSides), side),
            std::end(kSharperPictureSides));
  const auto drawn = [&](const QIcon& icon, QIcon::Mode mode) {
    return icon.pixmap(QSize(16, 16), ratio, mode).toImage().convertToFormat(QImage::Format_ARGB32);
  };

  const QList<QImage> tools = ToolBarImages(side);
  int checked = 0;
  for (QAction* action : Window()->toolBar->actions()) {
    const QVariant index = action->property("imageIndex");
    if (!index.isValid()) continue;
    SCOPED_TRACE(kToolBarImageFiles[index.toInt()]);
    const QImage hot = drawn(action->icon(), QIcon::Active);
    EXPECT_EQ(hot.size(), QSize(side, side));
    // Browse URL shows the password list's web-page picture.
    EXPECT_EQ(hot, index.toInt() == kImageWebPage ? ShellPictureImage(ShellPicture::WebPage, side) : tools.at(index.toInt()));
    EXPECT_EQ(drawn(action->icon(), QIcon::Normal).size(), QSize(side, side));
    ++checked;
  }
  EXPECT_GT(checked, 0);

  QTreeWidgetItem* root = Window()->categoryTree->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  const QImage rootPicture = drawn(root->icon(0), QIcon::Normal);
  EXPECT_EQ(rootPicture, TreeViewImages(side).at(0));

  // A category's folder, closed and open.
  AddRow(document_->passwordCategories, {{"ID", "1"}, {"Description", "Mail"}, {"Parent", "0"}});
  Window()->RebuildCategoryTree();
  root = Window()->categoryTree->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(drawn(root->child(0)->icon(0), QIcon::Normal).size(), QSize(side, side));
  EXPECT_EQ(drawn(root->child(0)->icon(0), QIcon::Selected).size(), QSize(side, side));

  // The password list's text and web-page pictures.
  for (int index : {ShellIcons().IconText, ShellIcons().IconWebPage}) {
    const QImage row = Window()->shellImages.ImageFor(index, ratio);
    EXPECT_EQ(row.size(), QSize(side, side));
    EXPECT_EQ(row.devicePixelRatio(), ratio);
  }

  AboutDialog about(AppVersionInfo(), BuildAboutTexts(), Window());
  about.show();
  const QPixmap picture = about.productPicture->pixmap();
  EXPECT_EQ(picture.devicePixelRatio(), ratio);
}

}  // namespace
}  // namespace kelvane::test
