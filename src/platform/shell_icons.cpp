#include "platform/shell_icons.h"

#include <QIcon>

#include "platform/svg_image.h"

namespace kelvane {
namespace {

constexpr int kSize = 16;

QImage FromTheme(std::initializer_list<const char*> names, ShellPicture fallback) {
  for (const char* name : names) {
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull()) continue;
    QImage image = icon.pixmap(kSize, kSize).toImage();
    if (image.isNull()) continue;
    if (image.size() != QSize(kSize, kSize)) image = image.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32);
  }
  return StandInPicture(fallback);
}

}  // namespace

QImage StandInPicture(ShellPicture picture) {
  static const char* const files[] = {"folder-closed", "folder-open", "text", "web-page"};
  return RenderSvgImage(QStringLiteral(":/images/shell/%1.svg").arg(QLatin1String(files[static_cast<int>(picture)])),
                        kSize);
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
