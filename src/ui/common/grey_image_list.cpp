/*
 * Stores same-sized pictures with optional sharper drawings and derives grey copies for
 * tool-button icons. The two vectors share one index, so adding, replacing and clearing change
 * both. GreyImageList::Rebuild composes each source picture on a solid colour, greys it, and then
 * makes the background transparent again by the colour of its bottom-left pixel. SetToolImages
 * joins the grey and the coloured pictures of one index in an icon.
 */
#include "ui/common/grey_image_list.h"

#include <algorithm>

#include <QAction>
#include <QPainter>
#include <QPixmap>

namespace kelvane {

QImage ImageList::Fit(const QImage& image) const {
  QImage fitted = image.convertToFormat(QImage::Format_ARGB32);
  if (fitted.size() != QSize(width_, height_))
    fitted = fitted.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return fitted;
}

int ImageList::Add(const QImage& image, QList<QImage> sharper) {
  images_.push_back(Fit(image));
  // Sharper drawings keep their own pixel size; only the list's basic picture goes through Fit.
  for (QImage& drawing : sharper) drawing = drawing.convertToFormat(QImage::Format_ARGB32);
  sharper_.push_back(std::move(sharper));
  return Count() - 1;
}

namespace {

// Compares the colour without its alpha and clears each matching pixel wherever it lies, not just
// the area around the edge.
QImage Masked(const QImage& image, QRgb transparent) {
  QImage masked = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < masked.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
    for (int x = 0; x < masked.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
  }
  return masked;
}

QRgb BottomLeft(const QImage& image) { return image.pixel(0, image.height() - 1) | 0xFF000000; }

}  // namespace

int ImageList::AddMasked(const QImage& image, QRgb transparent) {
  // Masking first, so that scaling cannot blend the transparent colour into its neighbours.
  return Add(Masked(image, transparent));
}

void ImageList::Replace(int index, const QImage& image, QList<QImage> sharper) {
  images_.at(static_cast<std::size_t>(index)) = Fit(image);
  for (QImage& drawing : sharper) drawing = drawing.convertToFormat(QImage::Format_ARGB32);
  sharper_.at(static_cast<std::size_t>(index)) = std::move(sharper);
}

QImage ImageList::ImageFor(int index, qreal devicePixelRatio) const {
  QImage chosen = Image(index);
  // Relies on the drawings growing in size. For a width of 16 and a ratio of 1.5, 24 pixels are
  // needed: with drawings of 20, 32 and 48 the choice moves from 16 to 20 to 32 and stops there,
  // and the result is marked with ratio 32 / 16 = 2.
  for (const QImage& drawing : Sharper(index)) {
    if (chosen.width() >= width_ * devicePixelRatio) break;
    chosen = drawing;
  }
  chosen.setDevicePixelRatio(static_cast<qreal>(chosen.width()) / width_);
  return chosen;
}

void GrayscaleBitmap(QImage* source, QImage* destination, int offset) {
  if (!source) return;
  const bool isBitmap = !source->hasAlphaChannel();
  QImage work(source->size(), QImage::Format_RGB32);
  if (!work.isNull()) {
    work.fill(isBitmap ? BottomLeft(*source) : ComposeBackground);
    QPainter painter(&work);
    painter.drawImage(0, 0, *source);
    painter.end();

    // Read after composing: for a picture with alpha this is the purple only if its bottom-left
    // corner is fully transparent.
    const QRgb transparent = BottomLeft(work);
    for (int y = 0; y < work.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
      for (int x = 0; x < work.width(); ++x) {
        if (line[x] == transparent) continue;
        const int sum = qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]);
        // With offset 20, (200, 100, 30) sums to 330 and gives 110 + 20 = 130; white would give
        // 275 and is clamped to 255.
        const int gray = std::clamp(sum / 3 + offset, 0, 255);
        line[x] = qRgb(gray, gray, gray);
      }
    }
  }
  if (destination) {
    *destination = work;
  } else if (isBitmap) {
    *source = work;
  }
}

void GreyImageList::SetImageList(const ImageList* source) {
  Clear();
  source_ = source;
  if (source_) Rebuild();
}

void GreyImageList::Rebuild() {
  Clear();
  if (!source_) return;
  QImage work(source_->Width(), source_->Height(), QImage::Format_RGB32);
  QRgb transparent = ComposeBackground;
  for (int i = 0; i < source_->Count(); ++i) {
    work.fill(transparent);
    {
      QPainter painter(&work);
      painter.drawImage(0, 0, source_->Image(i));
    }
    // An RGB32 image has no alpha channel, so without a destination the grey result replaces work
    // itself.
    GrayscaleBitmap(&work, nullptr, 20);
    // The converted picture's own bottom-left pixel is its transparent colour, and the fill of the next.
    transparent = BottomLeft(work);
    QList<QImage> sharper;
    for (QImage drawing : source_->Sharper(i)) {
      QImage grey;
      // These drawings are ARGB32 and so count as having alpha: they are composed on purple, and
      // the result comes back only through the destination.
      GrayscaleBitmap(&drawing, &grey, 20);
      sharper.append(Masked(grey, BottomLeft(grey)));
    }
    Add(Masked(work, transparent), std::move(sharper));
  }
}

QIcon GreyHotIcon(const QList<QImage>& grey, const QList<QImage>& colour) {
  QIcon icon;
  for (const QImage& image : grey) icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
  for (const QImage& image : colour) icon.addPixmap(QPixmap::fromImage(image), QIcon::Active);
  return icon;
}

void SetToolImages(QAction* action, const GreyImageList& grey, const ImageList& colour, int index) {
  action->setIcon(GreyHotIcon(QList<QImage>{grey.Image(index)} + grey.Sharper(index),
                              QList<QImage>{colour.Image(index)} + colour.Sharper(index)));
}

}  // namespace kelvane
