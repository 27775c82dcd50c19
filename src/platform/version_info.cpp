/*
 * Turns the build's compiled-in constants into the texts the program shows about itself.
 * BuildVersionRecord gathers them into a record of key and text, VersionInfo::Load copies that
 * record into an array in the order of VersionKeys, and GetValue reads the array by index.
 * VersionKey and VersionKeys therefore have to keep the same order.
 */
#include "platform/version_info.h"

#include <QStringList>

#include "platform/build_info.h"

namespace kelvane {

VersionRecord BuildVersionRecord() {
  const QString product = QString::fromUtf8(build::kProductName);
  return {
      {QStringLiteral("CompanyName"), QString::fromUtf8(build::kCompanyName)},
      {QStringLiteral("FileDescription"), product + QStringLiteral(" password keeper")},
      {QStringLiteral("FileVersion"), QString::fromUtf8(build::kFileVersion)},
      {QStringLiteral("InternalName"), product.toLower()},
      {QStringLiteral("LegalCopyright"), QString::fromUtf8(build::kCopyright)},
      {QStringLiteral("OriginalFileName"), product.toLower()},
      {QStringLiteral("ProductName"), product},
      {QStringLiteral("ProductVersion"), QString::fromUtf8(build::kProductVersion)},
  };
}

void VersionInfo::Load(const VersionRecord& record) {
  // BuildVersionRecord supplies no LegalTradeMark and no Comments, so value() returns an empty
  // string for both. Each slot is written, so a second Load leaves nothing of the first.
  for (std::size_t i = 0; i < VersionKeys.size(); ++i)
    values_[i] = record.value(QLatin1String(VersionKeys[i]));
}

QString VersionInfo::GetValue(int index) const {
  if (index < 0 || index >= static_cast<int>(values_.size())) return {};
  return values_[static_cast<std::size_t>(index)];
}

const VersionInfo& AppVersionInfo() {
  static const VersionInfo info(BuildVersionRecord());
  return info;
}

AboutTexts BuildAboutTexts() {
  AboutTexts texts;
  texts.rightsNotice = QString::fromUtf8(build::kRightsNotice);
  for (const char* line : build::kContactLines) texts.contact << QString::fromUtf8(line);
  texts.webAddress = QString::fromUtf8(build::kMakerWebAddress);
  texts.email = QString::fromUtf8(build::kMakerEmail);
  return texts;
}

QString MakerWebAddress() { return QString::fromUtf8(build::kMakerWebAddress); }

}  // namespace kelvane
