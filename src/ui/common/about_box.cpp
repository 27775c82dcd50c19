/*
 * Builds and shows the About dialog from the version record and the contact texts. AboutBox makes
 * an AboutDialog on each Execute; its constructor lays out picture, texts, links and button with
 * the help of builder methods, which also fill public widget pointers. A click on a link goes from
 * LinkLabel's signal to the dialog's handler, which reads the address from texts_ and passes it to
 * OpenWithBusyCursor.
 */
#include "ui/common/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/svg_image.h"
#include "platform/user_prompts.h"

namespace kelvane {
namespace {

QFrame* Bevel(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedWidth(271);
  return line;
}

QLabel* Bold(QLabel* label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

constexpr QChar kTradeMark(0x2122);

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  setPalette(p);
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, so the position decides: dragging off the
  // label before letting go cancels the click. The base class is called after the signal, so a
  // directly connected slot must not delete the label.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

void OpenWithBusyCursor(const QUrl& url) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QDesktopServices::openUrl(url);  // a failure is not reported: the desktop shows its own
  // Qt stacks override cursors, and each call here pushes one and pops one, so two quick clicks
  // stay balanced. The timer hangs on the application, not the dialog, so the cursor comes back
  // even when the dialog is closed within the second.
  QTimer::singleShot(1000, qApp, [] { QApplication::restoreOverrideCursor(); });
}

// CustomizeWindowHint turns off the default title-bar hints, leaving those listed. texts is copied
// because the link handlers need it after the constructor returns.
AboutDialog::AboutDialog(const VersionInfo& version, const AboutTexts& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      texts_(texts) {
  setObjectName(QStringLiteral("FormAbout"));
  const QString product = version.GetValue(vkProductName);
  setWindowTitle(product);

  productLabel = Bold(new QLabel(
      product + kTradeMark + QStringLiteral(" version ") + version.GetValue(vkProductVersion), this));
  productLabel->setObjectName(QStringLiteral("lblProduct"));
  productLabel->setMinimumWidth(277);
  copyrightLabel = new QLabel(version.GetValue(vkLegalCopyright) + texts.rightsNotice, this);
  copyrightLabel->setObjectName(QStringLiteral("lblCopyright"));

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(productLabel);
  column->addWidget(copyrightLabel);
  column->addWidget(Bevel(this));
  column->addSpacing(48);  // the room between the two separators
  column->addWidget(Bevel(this));
  // Must come before the connect calls: it makes okButton and both links, whose pointers have no
  // value until then.
  column->addLayout(BuildLowerRow(texts));
  column->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 4);
  layout->setSpacing(13);
  layout->addWidget(BuildPicturePanel(), 0, Qt::AlignTop);
  layout->addLayout(column, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumSize(422, 241);

  // OK is both the default and the cancel button: Enter and Esc close the dialog alike.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(webSiteLink, &LinkLabel::clicked, this, &AboutDialog::WebSiteLinkClick);
  connect(emailLink, &LinkLabel::clicked, this, &AboutDialog::EmailLinkClick);
}

QFrame* AboutDialog::BuildPicturePanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setFixedSize(119, 229);
  productPicture = new QLabel(panel);
  productPicture->setObjectName(QStringLiteral("Image1"));
  productPicture->setScaledContents(true);
  // Drawn with the screen's pixels: sharp on a scaled screen too.
  productPicture->setPixmap(SvgPixmap(QStringLiteral(":/images/about.svg"), devicePixelRatioF()));
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(1, 1, 1, 1);
  panelLayout->addWidget(productPicture);
  return panel;
}

QVBoxLayout* AboutDialog::BuildContactColumn(const AboutTexts& texts) {
  // Made without a parent: it gets its owner when BuildLowerRow adds it to the row and the
  // constructor adds that row to the dialog's layout. The labels are children of the dialog from
  // the start.
  auto* contactColumn = new QVBoxLayout;
  contactColumn->setSpacing(0);
  contactColumn->addWidget(Bold(new QLabel(tr("For information contact:"), this)));
  for (const QString& line : texts.contact) contactColumn->addWidget(new QLabel(line, this));
  webSiteLink = new LinkLabel(texts.webAddress, this);
  webSiteLink->setObjectName(QStringLiteral("lblAboutInternet"));
  emailLink = new LinkLabel(texts.email, this);
  emailLink->setObjectName(QStringLiteral("lblAboutEmail"));
  auto* links = new QGridLayout;
  links->setHorizontalSpacing(6);
  links->setVerticalSpacing(0);
  links->addWidget(new QLabel(tr("internet:"), this), 0, 0);
  links->addWidget(webSiteLink, 0, 1);
  links->addWidget(new QLabel(tr("e-mail:"), this), 1, 0);
  links->addWidget(emailLink, 1, 1);
  links->setColumnStretch(1, 1);
  contactColumn->addLayout(links);
  return contactColumn;
}

// The contact column with the OK button to its right.
QHBoxLayout* AboutDialog::BuildLowerRow(const AboutTexts& texts) {
  QVBoxLayout* contactColumn = BuildContactColumn(texts);  // first: the links come before OK in tab order
  okButton = new QPushButton(tr("OK"), this);
  okButton->setObjectName(QStringLiteral("ButtonOK"));
  okButton->setFixedSize(75, 25);
  okButton->setDefault(true);
  auto* okColumn = new QVBoxLayout;
  okColumn->setContentsMargins(0, 8, 0, 0);
  okColumn->addWidget(okButton);
  okColumn->addStretch();

  auto* lower = new QHBoxLayout;
  lower->addLayout(contactColumn, 1);
  lower->addLayout(okColumn);
  return lower;
}

// The address is used as it stands, so webAddress has to bring its own scheme.
void AboutDialog::WebSiteLinkClick() { OpenWithBusyCursor(QUrl(texts_.webAddress)); }

void AboutDialog::EmailLinkClick() { OpenWithBusyCursor(QUrl(QStringLiteral("mailto:") + texts_.email)); }

// owner is also the QObject parent, which deletes this object with itself, so owner_ is not left
// pointing at a destroyed widget.
AboutBox::AboutBox(QWidget* owner) : QObject(owner), owner_(owner) {}

void AboutBox::Execute() {
  // window() gives the top-level window around the owner, so the dialog belongs to that even when
  // the owner is a nested control.
  AboutDialog form(AppVersionInfo(), BuildAboutTexts(), owner_ ? owner_->window() : nullptr);
  Prompts().Exec(form);
}

}  // namespace kelvane
