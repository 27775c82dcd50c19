/*
 * Loads the card pictures and picks one by a card number's leading characters.
 */
#include "ui/main/card_pictures.h"

#include "platform/svg_image.h"

namespace kelvane {

// The position here is the index CardPictureIndex returns, so both must change together: a number
// beginning with 4 gives 3, which is card-4.
const char* const kCardPictureFiles[kCardPictureCount] = {"card-unknown", "card-37", "card-38", "card-4",
                                                          "card-5",       "card-6",  "card-8"};

QList<QImage> CardPictures() {
  QList<QImage> pictures;
  for (const char* name : kCardPictureFiles)
    pictures.append(RenderSvgImage(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)), 16));
  return pictures;
}

int CardPictureIndex(std::string_view number) {
  if (number.empty()) return 0;
  switch (number[0]) {
    case '3':
      // The size test keeps a lone "3" from reading a second character.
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
