/*
 * Shows the built-in HTML pages in a single window with contents, back and forward buttons. A
 * context number is mapped to a qrc URL, the text browser loads it, and Present brings the window
 * to the front. The free functions reach the viewer through HelpWindow, which creates it when
 * needed or moves it under the active modal dialog.
 */
#include "ui/common/help_viewer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kelvane {

QUrl HelpContentsUrl() { return QUrl(QStringLiteral("qrc:/help/index.html")); }

QUrl HelpTopicUrl(int context) {
  const char* page = nullptr;
  switch (context) {
    case HelpCategoryTree: page = "category-tree.html"; break;
    case HelpPasswordList: page = "password-list.html"; break;
    case HelpGenerator: page = "password-generator.html"; break;
    case HelpPasswordEntry: page = "password-entry.html"; break;
    case HelpCardList: page = "card-list.html"; break;
    case HelpCardEntry: page = "card-entry.html"; break;
    case HelpPasswordHealth: page = "password-health.html"; break;
    // The empty URL is how ShowTopic recognises a number without a page, so a new context number
    // needs a case here as well as its enum value.
    default: return {};
  }
  return QUrl(QStringLiteral("qrc:/help/") + QLatin1String(page));
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  browser_->setObjectName(QStringLiteral("browser"));
  browser_->setOpenExternalLinks(true);  // pages link out only to the maker's site

  auto* contents = new QPushButton(tr("&Contents"), this);
  auto* back = new QPushButton(tr("&Back"), this);
  auto* forward = new QPushButton(tr("&Forward"), this);
  auto* close = new QPushButton(tr("C&lose"), this);
  // There is no history yet; from here on the browser's availability signals switch both buttons.
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(contents, &QPushButton::clicked, this, &HelpViewer::ShowContents);
  connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
  // Runs for link clicks and history steps as well as for setSource, so the title follows the page
  // however it was reached.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? tr("Kelvane Help") : tr("Kelvane Help - %1").arg(title));
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back);
  buttons->addWidget(forward);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  setWindowTitle(tr("Kelvane Help"));
  resize(640, 560);
}

void HelpViewer::ShowContents() {
  browser_->setSource(HelpContentsUrl());
  Present();
}

void HelpViewer::ShowTopic(int context) {
  const QUrl url = HelpTopicUrl(context);
  if (url.isEmpty()) {
    browser_->setHtml(tr("<html><head><title>No topic</title></head><body><p>There is no help topic %1.</p>"
                         "<p><a href=\"%2\">Contents</a></p></body></html>")
                          .arg(context)
                          .arg(HelpContentsUrl().toString()));
    // setHtml does not emit sourceChanged, so the title of the page shown before would stay
    // without this.
    setWindowTitle(tr("Kelvane Help"));
  } else {
    browser_->setSource(url);
  }
  Present();
}

void HelpViewer::Present() {
  show();
  raise();
  activateWindow();
}

HelpViewer& HelpWindow() {
  // QPointer becomes null when the viewer is deleted along with a dialog that owned it, and the
  // next call then makes a new one. Closing the viewer only hides it, so it is reused.
  static QPointer<HelpViewer> window;
  QWidget* owner = QApplication::activeModalWidget();
  // The last test keeps the viewer from becoming its own parent when it is itself the active modal
  // widget. With no modal dialog open, owner is null and the viewer becomes parentless again. The
  // flags are passed on because setParent without them would turn it into an embedded child;
  // reparenting also hides it, and Present shows it again.
  if (window && owner != window->parentWidget() && owner != window) {
    // A window outside the open modal dialog would not take input; move it under the dialog.
    window->setParent(owner, window->windowFlags());
  }
  if (!window) window = new HelpViewer(owner);  // deleted with its owner, or lives until the end
  return *window;
}

void ShowHelpContents() { HelpWindow().ShowContents(); }

void ShowHelpTopic(int context) { HelpWindow().ShowTopic(context); }

}  // namespace kelvane
