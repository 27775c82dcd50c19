/*
 * Renders the pictures once into a shared set and records the index of each. ShellPictureImage
 * draws a single picture at a requested side; ShellIcons calls it for the default side and for the
 * sharper ones.
 */
#include "platform/shell_icons.h"

#include "platform/svg_image.h"

namespace kelvane {

QImage ShellPictureImage(ShellPicture picture, int side) {
  // Indexed by the enum's value, so this order must match ShellPicture's.
  static const char* const files[] = {"folder-closed", "folder-open", "text", "web-page"};
  return RenderSvgImage(QStringLiteral(":/images/shell/%1.svg").arg(QLatin1String(files[static_cast<int>(picture)])),
                        side);
}

const ShellIconSet& ShellIcons() {
  static const ShellIconSet icons = [] {
    ShellIconSet s;
    // Both lists grow together, so the returned index fits SmallImages and SharperImages alike:
    // the first picture added gets 0.
    const auto add = [&s](ShellPicture picture) {
      s.SmallImages.append(ShellPictureImage(picture));
      QList<QImage> sharper;
      for (int side : kSharperPictureSides) sharper.append(ShellPictureImage(picture, side));
      s.SharperImages.append(sharper);
      return static_cast<int>(s.SmallImages.size()) - 1;
    };
    s.IconFolderClosed = add(ShellPicture::FolderClosed);
    s.IconFolderOpen = add(ShellPicture::FolderOpen);
    s.IconText = add(ShellPicture::Text);
    s.IconWebPage = add(ShellPicture::WebPage);
    return s;
  }();
  return icons;
}

}  // namespace kelvane
