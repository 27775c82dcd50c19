#pragma once
// The seven small card pictures of the credit-card list, and which one a card number gets.
#include <string_view>

#include <QImage>
#include <QList>

namespace kelvane {

// 16 x 16 pictures: 0 a generic card with a question mark, 1 to 6 the cards whose numbers begin
// with 37, 38, 4, 5, 6 and 8. Each is an SVG file in the resources (":/images/NAME.svg").
inline constexpr int kCardPictureCount = 7;
extern const char* const kCardPictureFiles[kCardPictureCount];
QList<QImage> CardPictures();

// The picture of a card number by its first characters; 0 for an empty or unknown number.
int CardPictureIndex(std::string_view number);

}  // namespace kelvane
