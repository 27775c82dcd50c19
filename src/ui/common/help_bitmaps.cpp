#include "ui/common/help_bitmaps.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include "storage/errors.h"
#include "storage/safe_file.h"
#include "ui/common/grey_image_list.h"

namespace kelvane {

QString HelpBitmapFolder(const QString& programDir) {
  return QDir::cleanPath(programDir + QStringLiteral("/../Help"));
}

void CreateHelpBitmaps(const ImageList& hot, const std::vector<HelpBitmapTool>& tools, const QString& folder) {
  QDir().mkpath(folder);  // a failure shows when the first file cannot be created
  QImage bitmap(hot.Width() + 4, hot.Height() + 4, QImage::Format_RGB32);
  for (const HelpBitmapTool& tool : tools) {
    bitmap.fill(Qt::white);
    {
      QPainter painter(&bitmap);
      painter.drawImage(2, 1, hot.Image(tool.imageIndex));
    }
    const QString path = QDir(folder).filePath(tool.name + QStringLiteral(".bmp"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bitmap.save(&buffer, "BMP");  // into memory: cannot fail for a valid image
    WriteFileAtomically(QFile::encodeName(path).toStdString(),
                        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
}

}  // namespace kelvane
