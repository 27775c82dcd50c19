#include "ui/main/tool_bar_images.h"

#include <cmath>
#include <functional>

#include <QPainter>
#include <QPainterPath>

namespace kelvane {
namespace {

const QColor kOutline(60, 60, 70);
const QColor kPaper(252, 252, 248);
const QColor kFolder(240, 196, 70);
const QColor kFolderDark(205, 150, 40);
const QColor kBlue(40, 100, 190);
const QColor kGold(226, 178, 40);

// Drawn smooth, then every pixel made either opaque or transparent: the grey copies are composed
// on a background colour, and half-transparent edges would take on that colour.
QImage Draw(int size, const std::function<void(QPainter&)>& paint) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kOutline, 1));
    paint(p);
  }
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size; ++x) line[x] = qAlpha(line[x]) >= 96 ? (line[x] | 0xFF000000u) : 0u;
  }
  return image;
}

// The tool-bar pictures are designed on a 20-unit grid and drawn into 16 x 16 images.
QImage DrawTool(const std::function<void(QPainter&)>& paint) {
  return Draw(16, [&paint](QPainter& p) {
    p.scale(16.0 / 20.0, 16.0 / 20.0);
    paint(p);
  });
}

void Sheet(QPainter& p, QRectF r, bool lines) {
  const qreal fold = 4;
  QPainterPath sheet;
  sheet.moveTo(r.left(), r.top());
  sheet.lineTo(r.right() - fold, r.top());
  sheet.lineTo(r.right(), r.top() + fold);
  sheet.lineTo(r.right(), r.bottom());
  sheet.lineTo(r.left(), r.bottom());
  sheet.closeSubpath();
  p.setBrush(kPaper);
  p.drawPath(sheet);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
  if (!lines) return;
  p.save();
  p.setPen(QPen(QColor(140, 150, 170), 1));
  for (qreal y = r.top() + 5.5; y < r.bottom() - 1; y += 2.5) p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
  p.restore();
}

void Sparkle(QPainter& p, QPointF c, qreal r) {
  QPainterPath star;
  for (int i = 0; i < 8; ++i) {
    const qreal radius = i % 2 ? r * 0.35 : r;
    const qreal angle = i * 3.14159265 / 4;
    const QPointF point(c.x() + radius * std::sin(angle), c.y() - radius * std::cos(angle));
    i ? star.lineTo(point) : star.moveTo(point);
  }
  star.closeSubpath();
  p.save();
  p.setPen(QPen(QColor(190, 130, 0), 0.8));
  p.setBrush(QColor(255, 215, 40));
  p.drawPath(star);
  p.restore();
}

void Key(QPainter& p, qreal scale) {
  p.save();
  p.scale(scale, scale);
  p.setBrush(kGold);
  p.setPen(QPen(QColor(150, 110, 10), 1));
  p.drawEllipse(QRectF(2, 2, 8, 8));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(4.5, 4.5, 3, 3));
  p.setBrush(kGold);
  QPainterPath shaft;
  shaft.moveTo(8.5, 8.5);
  shaft.lineTo(17, 17);
  shaft.lineTo(15, 19);
  shaft.lineTo(13.5, 17.5);
  shaft.lineTo(14.5, 16.5);
  shaft.lineTo(13.5, 15.5);
  shaft.lineTo(12.5, 16.5);
  shaft.lineTo(7, 11);
  shaft.closeSubpath();
  p.drawPath(shaft);
  p.restore();
}

}  // namespace

QList<QImage> ToolBarImages() {
  QList<QImage> images(kToolBarImageCount);
  images[kImageNew] = DrawTool([](QPainter& p) {
    Sheet(p, QRectF(3.5, 2.5, 11, 15), false);
    Sparkle(p, QPointF(15, 5), 4.5);
  });
  images[kImageOpen] = DrawTool([](QPainter& p) {
    p.setBrush(kFolderDark);
    QPainterPath back;
    back.moveTo(1.5, 4.5);
    back.lineTo(6.5, 4.5);
    back.lineTo(8, 6.5);
    back.lineTo(15.5, 6.5);
    back.lineTo(15.5, 16.5);
    back.lineTo(1.5, 16.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(kFolder);
    QPainterPath front;
    front.moveTo(4.5, 9.5);
    front.lineTo(18.5, 9.5);
    front.lineTo(15.5, 16.5);
    front.lineTo(1.5, 16.5);
    front.closeSubpath();
    p.drawPath(front);
  });
  images[kImageSave] = DrawTool([](QPainter& p) {
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 1.5, 1.5);
    p.setBrush(kPaper);
    p.drawRect(QRectF(5.5, 2.5, 9, 6));
    p.setBrush(QColor(190, 195, 205));
    p.drawRect(QRectF(6.5, 11.5, 7, 6));
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(8, 13, 2, 3));
  });
  images[kImageCopy] = DrawTool([](QPainter& p) {
    Sheet(p, QRectF(2.5, 1.5, 10, 12), true);
    Sheet(p, QRectF(7.5, 6.5, 10, 12), true);
  });
  images[kImageFind] = DrawTool([](QPainter& p) {
    p.setPen(QPen(QColor(110, 70, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(17, 17));
    p.setPen(QPen(kOutline, 1.5));
    p.setBrush(QColor(190, 225, 250));
    p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawArc(QRectF(4.5, 4.5, 7, 7), 100 * 16, 70 * 16);
  });
  images[kImageWebPage] = DrawTool([](QPainter& p) {
    p.setBrush(QColor(70, 140, 220));
    p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 170, 70));
    p.drawEllipse(QRectF(5, 5, 5, 4));
    p.drawEllipse(QRectF(10, 10, 5, 5));
    p.setPen(QPen(QColor(235, 245, 255), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(6.5, 2.5, 7, 15));
    p.drawLine(QPointF(10, 2.5), QPointF(10, 17.5));
    p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
  });
  images[kImageProperties] = DrawTool([](QPainter& p) {
    Sheet(p, QRectF(2.5, 1.5, 12, 16), true);
    p.setPen(QPen(QColor(120, 80, 0), 0.8));
    p.setBrush(QColor(250, 200, 50));
    QPainterPath pencil;
    pencil.moveTo(17.5, 7);
    pencil.lineTo(19, 8.5);
    pencil.lineTo(11.5, 16);
    pencil.lineTo(9.5, 16.5);
    pencil.lineTo(10, 14.5);
    pencil.closeSubpath();
    p.drawPath(pencil);
  });
  images[kImageDelete] = DrawTool([](QPainter& p) {
    p.setPen(QPen(QColor(150, 20, 20), 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(15, 15));
    p.drawLine(QPointF(15, 5), QPointF(5, 15));
    p.setPen(QPen(QColor(225, 45, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(15, 15));
    p.drawLine(QPointF(15, 5), QPointF(5, 15));
  });
  images[kImageUndo] = DrawTool([](QPainter& p) {
    p.setPen(QPen(kBlue, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 11, 10), -90 * 16, 225 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(9, 4), QPointF(6.5, 10.5)}));
  });
  images[kImageHelp] = DrawTool([](QPainter& p) {
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2.5, 2.5, 15, 15), Qt::AlignCenter, QStringLiteral("?"));
  });
  images[kImageOptions] = DrawTool([](QPainter& p) {
    p.setBrush(QColor(150, 155, 165));
    QPainterPath gear;
    for (int i = 0; i < 32; ++i) {  // eight teeth, each a pair of outer and a pair of inner corners
      const qreal radius = (i / 2) % 2 ? 6.5 : 8.5;
      const qreal angle = (i + 0.5) * 3.14159265 / 16;
      const QPointF point(10 + radius * std::sin(angle), 10 - radius * std::cos(angle));
      i ? gear.lineTo(point) : gear.moveTo(point);
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(10, 10), 2.5, 2.5);
    p.drawPath(gear);
  });
  images[kImagePrint] = DrawTool([](QPainter& p) {
    p.setBrush(kPaper);
    p.drawRect(QRectF(5.5, 1.5, 9, 7));
    p.setBrush(QColor(150, 155, 165));
    p.drawRoundedRect(QRectF(1.5, 7.5, 17, 7), 1.5, 1.5);
    p.setBrush(kPaper);
    p.drawRect(QRectF(5.5, 12.5, 9, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 200, 80));
    p.drawEllipse(QRectF(15, 9, 2, 2));
  });
  images[kImageGenerate] = DrawTool([](QPainter& p) {
    Key(p, 0.95);
    Sparkle(p, QPointF(15.5, 4.5), 4);
  });
  images[kImageLock] = DrawTool([](QPainter& p) {
    p.setPen(QPen(QColor(120, 125, 135), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5.5, 2.5, 9, 10), 0, 180 * 16);
    p.drawLine(QPointF(5.5, 7.5), QPointF(5.5, 9.5));
    p.drawLine(QPointF(14.5, 7.5), QPointF(14.5, 9.5));
    p.setPen(QPen(QColor(150, 110, 10), 1));
    p.setBrush(kGold);
    p.drawRoundedRect(QRectF(3.5, 9.5, 13, 9), 1.5, 1.5);
    p.setBrush(kOutline);
    p.drawEllipse(QRectF(9, 12, 2, 2));
    p.drawRect(QRectF(9.6, 13.5, 0.8, 2.5));
  });
  return images;
}

QList<QImage> TreeViewImages() {
  return {
      Draw(16, [](QPainter& p) { Key(p, 0.8); }),
      Draw(16, [](QPainter& p) {
        p.setBrush(QColor(60, 130, 90));
        p.drawRoundedRect(QRectF(0.5, 3.5, 15, 10), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 40, 40));
        p.drawRect(QRectF(1, 5.5, 14, 2.5));
        p.setBrush(kGold);
        p.drawRect(QRectF(2.5, 9.5, 3, 2.5));
      }),
  };
}

}  // namespace kelvane
