#include "platform/shell_icons.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace kelvane {
namespace {

constexpr int kSize = 16;

QImage Blank() {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void DrawFolder(QPainter& p, bool open) {
  const QColor edge(150, 110, 20), back(236, 190, 70), front(252, 222, 120);
  p.setPen(edge);
  p.setBrush(back);
  p.drawPolygon(QPolygon({{1, 3}, {6, 3}, {7, 5}, {14, 5}, {14, 13}, {1, 13}}));
  p.setBrush(front);
  if (open) {
    p.drawPolygon(QPolygon({{3, 7}, {15, 7}, {13, 13}, {1, 13}}));
  } else {
    p.drawRect(1, 6, 13, 7);
  }
}

void DrawPage(QPainter& p) {
  p.setPen(QColor(90, 90, 90));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
  p.drawPolyline(QPolygon({{10, 1}, {10, 4}, {13, 4}}));
}

void DrawText(QPainter& p) {
  DrawPage(p);
  p.setPen(QColor(60, 60, 140));
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
}

void DrawWebPage(QPainter& p) {
  DrawPage(p);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 90, 200), 1));
  p.setBrush(QColor(150, 200, 250));
  p.drawEllipse(QRectF(4.5, 5.5, 7, 7));
  p.drawLine(QPointF(4.5, 9), QPointF(11.5, 9));
  p.drawEllipse(QRectF(6.5, 5.5, 3, 7));
}

QImage FromTheme(std::initializer_list<const char*> names, ShellPicture fallback) {
  for (const char* name : names) {
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull()) continue;
    QImage image = icon.pixmap(kSize, kSize).toImage();
    if (image.isNull()) continue;
    if (image.size() != QSize(kSize, kSize)) image = image.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32);
  }
  return DrawShellPicture(fallback);
}

}  // namespace

QImage DrawShellPicture(ShellPicture picture) {
  QImage image = Blank();
  {
    QPainter p(&image);
    switch (picture) {
      case ShellPicture::FolderClosed: DrawFolder(p, false); break;
      case ShellPicture::FolderOpen: DrawFolder(p, true); break;
      case ShellPicture::Text: DrawText(p); break;
      case ShellPicture::WebPage: DrawWebPage(p); break;
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

const ShellIconSet& ShellIcons() {
  static const ShellIconSet icons = [] {
    ShellIconSet s;
    s.IconFolderClosed = static_cast<int>(s.SmallImages.size());
    s.SmallImages.append(FromTheme({"folder"}, ShellPicture::FolderClosed));
    s.IconFolderOpen = static_cast<int>(s.SmallImages.size());
    s.SmallImages.append(FromTheme({"folder-open"}, ShellPicture::FolderOpen));
    s.IconText = static_cast<int>(s.SmallImages.size());
    s.SmallImages.append(FromTheme({"text-plain", "text-x-generic"}, ShellPicture::Text));
    s.IconWebPage = static_cast<int>(s.SmallImages.size());
    s.SmallImages.append(FromTheme({"text-html", "applications-internet"}, ShellPicture::WebPage));
    return s;
  }();
  return icons;
}

}  // namespace kelvane
