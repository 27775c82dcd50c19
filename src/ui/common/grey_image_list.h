#pragma once
// Image lists for the tool bar: ImageList holds same-sized pictures whose transparent parts have
// alpha 0; GreyImageList holds grey copies of another list's pictures.
#include <vector>

#include <QIcon>
#include <QImage>
#include <QList>
#include <QRgb>

class QAction;

namespace kelvane {

// The colour images are composed on (transparent parts are filled with) this purple.
inline constexpr QRgb ComposeBackground = qRgb(128, 0, 128);

class ImageList {
 public:
  ImageList(int width = 16, int height = 16) : width_(width), height_(height) {}
  virtual ~ImageList() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // Image index as ARGB32 of the list's size; transparent parts have alpha 0.
  const QImage& Image(int index) const { return images_.at(static_cast<std::size_t>(index)); }

  // Adds image (scaled to the list's size when it differs); its alpha channel is the mask. Returns its index.
  // sharper: the same picture drawn with more pixels, for screens with more pixels to the point.
  int Add(const QImage& image, QList<QImage> sharper = {});
  // The sharper drawings of image index, in growing size; empty when it has none.
  const QList<QImage>& Sharper(int index) const { return sharper_.at(static_cast<std::size_t>(index)); }
  // Image index as painted on a device of devicePixelRatio: the smallest drawing with that many
  // pixels (else the sharpest there is), marked with its own ratio so that it paints at the list's size.
  QImage ImageFor(int index, qreal devicePixelRatio) const;
  // Adds an opaque picture in which every pixel of colour transparent becomes transparent.
  int AddMasked(const QImage& image, QRgb transparent);
  void Replace(int index, const QImage& image, QList<QImage> sharper = {});
  void Clear() {
    images_.clear();
    sharper_.clear();
  }

 private:
  QImage Fit(const QImage& image) const;

  int width_;
  int height_;
  std::vector<QImage> images_;
  std::vector<QList<QImage>> sharper_;
};

// Greys image in the picture sense of a bitmap: every pixel except those of the transparent colour
// (the colour of the bottom-left pixel after composing) becomes (R+G+B) div 3 + offset, clamped to
// 0..255. A picture with an alpha channel is first composed on purple, an opaque one on its own
// bottom-left colour. The result goes to destination when given; otherwise an opaque source is
// replaced by it, and for a picture with alpha channel the result is dropped. No source: nothing.
void GrayscaleBitmap(QImage* source, QImage* destination, int offset);

class GreyImageList : public ImageList {
 public:
  using ImageList::ImageList;

  const ImageList* Images() const { return source_; }
  // Empties this list, remembers source (not owned; none allowed) and rebuilds from it. The list does
  // not follow later changes to the source: call Rebuild after changing it.
  void SetImageList(const ImageList* source);
  // Replaces every image by a grey copy (offset 20) of the source's current image, its sharper
  // drawings by grey copies of theirs.
  void Rebuild();

 private:
  const ImageList* source_ = nullptr;
};

// The tool-bar look: grey normally, colour while the mouse is over an auto-raised tool button.
// Each list holds a picture and its sharper drawings, which the icon offers for screens with more pixels.
QIcon GreyHotIcon(const QList<QImage>& grey, const QList<QImage>& colour);
// Gives action the icon made of image index of the grey and the colour list.
void SetToolImages(QAction* action, const GreyImageList& grey, const ImageList& colour, int index);

}  // namespace kelvane
