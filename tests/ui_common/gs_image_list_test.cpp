/*
 * Checks the grey tool-bar pictures from a single pixel up to the painted button. GrayscaleBitmap
 * runs on tiny pictures whose grey values can be worked out by hand, and the same values are then
 * expected from GreyImageList, which copies a colour ImageList on SetImageList and again on
 * Rebuild. The last test gives both lists to SetToolImages and reads the icon off a painted
 * button. A picture's bottom-left pixel decides which colour counts as transparent, so the test
 * pictures set that pixel on purpose.
 */
#include "ui/common/grey_image_list.h"

#include <QAction>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kelvane {
namespace {

constexpr QRgb kPurple = qRgb(128, 0, 128);
constexpr QRgb kRed = qRgb(255, 0, 0);

QRgb Grey(int g) { return qRgb(g, g, g); }

// A one-row opaque picture: background purple at the left (its bottom-left pixel), then the colours.
QImage Row(const std::vector<QRgb>& colours) {
  QImage image(static_cast<int>(colours.size()) + 1, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, kPurple);
  for (std::size_t i = 0; i < colours.size(); ++i) image.setPixel(static_cast<int>(i) + 1, 0, colours[i]);
  return image;
}

// A 4 x 4 picture with a transparent background and one opaque 2 x 2 square of colour at (1, 1).
QImage Square(QRgb colour) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) image.setPixel(x, y, colour);
  return image;
}

// The grey value is the channel sum div 3 plus the offset, held within 0 to 255. Red with offset
// 20 gives 255 div 3 = 85, plus 20 = 105, the value the later tests count on.
TEST(GrayscaleBitmap, AveragesOffsetsAndClamps) {
  struct Case {
    QRgb in;
    int offset;
    QRgb out;
  };
  const std::vector<Case> cases = {
      {qRgb(1, 1, 0), 20, Grey(20)},          // sum 2: 2 div 3 = 0, plus 20
      {qRgb(255, 255, 254), 20, Grey(255)},   // sum 764: 254 + 20 clamps to 255
      {kRed, 20, Grey(105)},
      {qRgb(0, 0, 0), 20, Grey(20)},
      {qRgb(255, 255, 255), 20, Grey(255)},
      {qRgb(10, 20, 31), 0, Grey(20)},        // 61 div 3 truncates to 20
      {qRgb(90, 90, 90), -50, Grey(40)},
      {qRgb(30, 30, 30), -50, Grey(0)},       // darkening clamps at 0
  };
  for (const Case& c : cases) {
    QImage source = Row({c.in});
    QImage result;
    GrayscaleBitmap(&source, &result, c.offset);
    EXPECT_EQ(result.pixel(1, 0), c.out) << std::hex << c.in << " offset " << std::dec << c.offset;
    EXPECT_EQ(result.pixel(0, 0), kPurple);
    EXPECT_EQ(source.pixel(1, 0), c.in) << "the source changed although a destination was given";
  }
}

TEST(GrayscaleBitmap, LeavesThePixelsOfTheTransparentColour) {
  // Purple inside the picture is the transparent colour too; a near-purple is not.
  QImage source = Row({kPurple, qRgb(128, 0, 127), kRed});
  GrayscaleBitmap(&source, nullptr, 20);  // opaque picture without destination: converted in place
  EXPECT_EQ(source.pixel(0, 0), kPurple);
  EXPECT_EQ(source.pixel(1, 0), kPurple);
  // The sum is 255, so this pixel becomes 85 + 20 = 105 although it is one step of blue away from
  // purple: the match is exact.
  EXPECT_EQ(source.pixel(2, 0), Grey((128 + 127) / 3 + 20));
  EXPECT_EQ(source.pixel(3, 0), Grey(105));
}

TEST(GrayscaleBitmap, ComposesPicturesWithTransparencyOnPurple) {
  QImage source = Square(kRed);
  QImage result;
  GrayscaleBitmap(&source, &result, 20);
  EXPECT_EQ(result.pixel(0, 3), kPurple);
  EXPECT_EQ(result.pixel(1, 1), Grey(105));

  // Without a destination such a picture is not replaced.
  const QImage before = source;
  GrayscaleBitmap(&source, nullptr, 20);
  EXPECT_EQ(source, before);

  GrayscaleBitmap(nullptr, &result, 20);  // no source: nothing happens
  EXPECT_EQ(result.pixel(1, 1), Grey(105));
}

TEST(GreyImageList, HoldsMaskedGreyCopiesOfTheSource) {
  ImageList colour(4, 4);
  colour.Add(Square(kRed));
  colour.Add(Square(qRgb(0, 0, 255)));
  GreyImageList grey(4, 4);
  grey.SetImageList(&colour);
  ASSERT_EQ(grey.Count(), 2);
  EXPECT_EQ(grey.Images(), &colour);
  EXPECT_EQ(grey.Image(0).size(), QSize(4, 4));
  EXPECT_EQ(grey.Image(0).pixel(1, 1), Grey(105));
  EXPECT_EQ(grey.Image(1).pixel(2, 2), Grey(255 / 3 + 20));
  // Both corners lie outside the opaque square and must stay see-through instead of showing the
  // purple backing.
  EXPECT_EQ(qAlpha(grey.Image(0).pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(grey.Image(1).pixel(3, 3)), 0);

  // Changes to the source show only after Rebuild.
  colour.Replace(0, Square(qRgb(0, 0, 0)));
  // The list holds pictures of its own, so the grey of the old red stays until Rebuild reads the
  // source again; black then gives 0 + 20 = 20.
  EXPECT_EQ(grey.Image(0).pixel(1, 1), Grey(105));
  grey.Rebuild();
  EXPECT_EQ(grey.Image(0).pixel(1, 1), Grey(20));

  grey.SetImageList(nullptr);
  EXPECT_EQ(grey.Count(), 0);
  ImageList empty(4, 4);
  grey.SetImageList(&empty);
  EXPECT_EQ(grey.Count(), 0);
}

TEST(GreyImageList, BottomLeftPictureColourBecomesTransparentAndCarriesOver) {
  // Image 0 is opaque red everywhere, including its bottom-left pixel.
  QImage allRed(4, 4, QImage::Format_ARGB32);
  allRed.fill(kRed);
  ImageList colour(4, 4);
  colour.Add(allRed);
  colour.Add(Square(kRed));           // red now matches the carried-over transparent colour
  colour.Add(Square(qRgb(0, 255, 0)));
  GreyImageList grey(4, 4);
  grey.SetImageList(&colour);
  ASSERT_EQ(grey.Count(), 3);
  EXPECT_EQ(qAlpha(grey.Image(0).pixel(1, 1)), 0) << "the bottom-left colour is the transparent one";
  EXPECT_EQ(qAlpha(grey.Image(1).pixel(0, 0)), 0) << "the background was filled with red";
  EXPECT_EQ(qAlpha(grey.Image(1).pixel(1, 1)), 0) << "red content vanishes with the carried colour";
  // Green differs from the carried-over red, so it is converted, while the background filled with
  // red is masked out.
  EXPECT_EQ(grey.Image(2).pixel(1, 1), Grey(255 / 3 + 20));
  EXPECT_EQ(qAlpha(grey.Image(2).pixel(0, 0)), 0);
}

class ExposedToolButton : public QToolButton {
 public:
  using QToolButton::initStyleOption;
};

// Paints the button into an image and returns its middle pixel. The hover state is set in the
// style option, so no real mouse is needed, and the white canvas would show through if the icon
// were transparent there.
QRgb IconCentre(ExposedToolButton& button, bool hovered) {
  QStyleOptionToolButton option;
  button.initStyleOption(&option);
  if (hovered) option.state |= QStyle::State_MouseOver;
  QImage canvas(button.size(), QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  button.style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, &button);
  painter.end();
  return canvas.pixel(button.width() / 2, button.height() / 2);
}

TEST(GreyImageList, ToolButtonTurnsToColourUnderTheMouse) {
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(kRed);
  // Without another colour in the bottom-left corner, red itself would become the transparent
  // colour and the grey icon would be empty.
  red.setPixel(0, 15, kPurple);
  ImageList colour;
  colour.Add(red);
  GreyImageList grey;
  grey.SetImageList(&colour);

  QAction action(QStringLiteral("Save"));
  SetToolImages(&action, grey, colour, 0);
  ExposedToolButton button;
  button.setDefaultAction(&action);
  // Qt's common style takes the active icon under the mouse only for an auto-raised button, so the
  // hover check depends on this.
  button.setAutoRaise(true);
  button.setIconSize(QSize(16, 16));
  button.resize(24, 24);
  EXPECT_EQ(IconCentre(button, false), Grey(105));
  EXPECT_EQ(IconCentre(button, true), kRed);
}

}  // namespace
}  // namespace kelvane
