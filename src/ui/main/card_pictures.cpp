#include "ui/main/card_pictures.h"

#include <QPainter>

namespace kelvane {
namespace {

struct CardLook {
  QColor body;
  QColor mark;
  enum Mark { Question, Stripe, Rings, Band, Dots, Corner, Diamond } kind;
};

QImage DrawCard(const CardLook& look) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0.5, 2.5, 15, 11);
    p.setPen(look.body.darker(160));
    p.setBrush(look.body);
    p.drawRoundedRect(card, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(look.mark);
    switch (look.kind) {
      case CardLook::Question: {
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(look.mark);
        p.drawText(card, Qt::AlignCenter, QStringLiteral("?"));
        break;
      }
      case CardLook::Stripe: p.drawRect(QRectF(1, 5, 14, 2.5)); break;
      case CardLook::Rings:
        p.drawEllipse(QRectF(3, 5, 6, 6));
        p.setBrush(look.mark.lighter(150));
        p.drawEllipse(QRectF(7, 5, 6, 6));
        break;
      case CardLook::Band: p.drawRect(QRectF(1, 9, 14, 3)); break;
      case CardLook::Dots:
        for (int x = 3; x <= 12; x += 3) p.drawEllipse(QRectF(x, 7, 2, 2));
        break;
      case CardLook::Corner: p.drawPolygon(QPolygonF({{9, 13}, {15, 7}, {15, 13}})); break;
      case CardLook::Diamond: p.drawPolygon(QPolygonF({{8, 4.5}, {11.5, 8}, {8, 11.5}, {4.5, 8}})); break;
    }
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QList<QImage> CardPictures() {
  const CardLook looks[] = {
      {QColor(210, 210, 210), QColor(70, 70, 70), CardLook::Question},
      {QColor(90, 160, 200), QColor(240, 240, 240), CardLook::Stripe},
      {QColor(225, 225, 240), QColor(60, 70, 150), CardLook::Diamond},
      {QColor(30, 50, 140), QColor(240, 190, 40), CardLook::Band},
      {QColor(250, 250, 250), QColor(220, 60, 30), CardLook::Rings},
      {QColor(240, 140, 40), QColor(255, 255, 255), CardLook::Dots},
      {QColor(40, 130, 90), QColor(230, 230, 120), CardLook::Corner},
  };
  QList<QImage> pictures;
  for (const CardLook& look : looks) pictures.append(DrawCard(look));
  return pictures;
}

int CardPictureIndex(std::string_view number) {
  if (number.empty()) return 0;
  switch (number[0]) {
    case '3':
      if (number.size() > 1 && number[1] == '7') return 1;
      if (number.size() > 1 && number[1] == '8') return 2;
      return 0;
    case '4': return 3;
    case '5': return 4;
    case '6': return 5;
    case '8': return 6;
    default: return 0;
  }
}

}  // namespace kelvane
