// The pictures kept as SVG files render as the pictures the program drew before they became files:
// tests/data/images holds those drawings, made at 16 x 16 by the former drawing code.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/shell_icons.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/card_pictures.h"
#include "ui/main/tool_bar_images.h"

namespace kelvane {
namespace {

QImage Reference(const char* name) {
  return QImage(QStringLiteral(KELVANE_TEST_DATA "/images/%1.png").arg(QLatin1String(name)))
      .convertToFormat(QImage::Format_ARGB32);
}

int ChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Shapes match to the pixel; only edges smoothed differently (a font's glyph, a sloping edge once
// drawn without smoothing) may differ, and in a few pixels only.
void ExpectLooksLike(const QImage& image, const char* name) {
  const QImage reference = Reference(name);
  ASSERT_FALSE(reference.isNull()) << name;
  ASSERT_EQ(image.size(), QSize(16, 16)) << name;
  ASSERT_EQ(image.format(), QImage::Format_ARGB32) << name;
  int differing = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) differing += ChannelDifference(image.pixel(x, y), reference.pixel(x, y)) > 8;
  EXPECT_LE(differing, 32) << name << ": pixels that differ from the former drawing";
}

TEST(SvgPictures, ToolBarAndTreeImagesLookAsBefore) {
  const QList<QImage> tools = ToolBarImages();
  ASSERT_EQ(tools.size(), kToolBarImageCount);
  for (int i = 0; i < kToolBarImageCount; ++i) {
    ExpectLooksLike(tools[i], kToolBarImageFiles[i]);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int alpha = qAlpha(tools[i].pixel(x, y));
        ASSERT_TRUE(alpha == 0 || alpha == 255) << kToolBarImageFiles[i] << " has a half-transparent pixel";
      }
  }
  const QList<QImage> tree = TreeViewImages();
  ASSERT_EQ(tree.size(), 2);
  for (int i = 0; i < 2; ++i) ExpectLooksLike(tree[i], kTreeViewImageFiles[i]);
}

TEST(SvgPictures, CardPicturesLookAsBefore) {
  const QList<QImage> cards = CardPictures();
  ASSERT_EQ(cards.size(), kCardPictureCount);
  for (int i = 0; i < kCardPictureCount; ++i) ExpectLooksLike(cards[i], kCardPictureFiles[i]);
}

TEST(SvgPictures, StandInShellPicturesLookAsBefore) {
  const std::pair<ShellPicture, const char*> pictures[] = {{ShellPicture::FolderClosed, "folder-closed"},
                                                           {ShellPicture::FolderOpen, "folder-open"},
                                                           {ShellPicture::Text, "text"},
                                                           {ShellPicture::WebPage, "web-page"}};
  for (auto [picture, name] : pictures) ExpectLooksLike(ShellPictureImage(picture), name);
}

// The grey copies that the tool bar shows are made from the rendered pictures as they were from
// the drawn ones: grey where the picture is, transparent around it.
TEST(SvgPictures, GreyCopiesKeepTheirShape) {
  ImageList colour;
  for (const QImage& image : ToolBarImages()) colour.Add(image);
  GreyImageList grey;
  grey.SetImageList(&colour);
  ASSERT_EQ(grey.Count(), kToolBarImageCount);
  for (int i = 0; i < kToolBarImageCount; ++i) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QRgb g = grey.Image(i).pixel(x, y);
        EXPECT_EQ(qAlpha(g) != 0, qAlpha(colour.Image(i).pixel(x, y)) != 0) << kToolBarImageFiles[i];
        if (qAlpha(g)) {
          EXPECT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g)) << kToolBarImageFiles[i];
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvane
