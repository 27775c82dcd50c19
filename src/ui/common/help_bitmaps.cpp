/*
 * Paints each tool's image on a white canvas and saves it as a BMP named after the tool. One
 * canvas serves for every tool, so it is refilled each time.
 */
#include "ui/common/help_bitmaps.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include "storage/errors.h"
#include "ui/common/grey_image_list.h"

namespace kelvane {

QString HelpBitmapFolder(const QString& programDir) {
  // cleanPath resolves the ".." in the text: /opt/app/bin becomes /opt/app/Help.
  return QDir::cleanPath(programDir + QStringLiteral("/../Help"));
}

void CreateHelpBitmaps(const ImageList& hot, const std::vector<HelpBitmapTool>& tools, const QString& folder) {
  QDir().mkpath(folder);  // a failure shows when the first file cannot be created
  QImage bitmap(hot.Width() + 4, hot.Height() + 4, QImage::Format_RGB32);
  for (const HelpBitmapTool& tool : tools) {
    bitmap.fill(Qt::white);
    {
      // The block ends the painter before the bitmap is saved.
      QPainter painter(&bitmap);
      painter.drawImage(2, 1, hot.Image(tool.imageIndex));
    }
    const QString path = QDir(folder).filePath(tool.name + QStringLiteral(".bmp"));
    // QSaveFile replaces the target only on commit, so a failed write leaves an existing file as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !bitmap.save(&file, "BMP") || !file.commit()) {
      throw EFCreateError("Cannot create file \"" + QDir::toNativeSeparators(path).toStdString() + "\". " +
                          file.errorString().toStdString());
    }
  }
}

}  // namespace kelvane
