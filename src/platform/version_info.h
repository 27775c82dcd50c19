#pragma once
// The program's version record: ten named texts compiled in from the build.
#include <array>

#include <QMap>
#include <QString>

namespace kelvane {

inline constexpr std::array<const char*, 10> VersionKeys = {
    "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMark",   "OriginalFileName", "ProductName", "ProductVersion", "Comments"};

enum VersionKey : int {
  vkCompanyName = 0,
  vkFileDescription,
  vkFileVersion,
  vkInternalName,
  vkLegalCopyright,
  vkLegalTradeMark,
  vkOriginalFileName,
  vkProductName,
  vkProductVersion,
  vkComments,
};

// A version record's string table (US English, Windows Latin-1): key -> text. Keys are matched exactly.
using VersionRecord = QMap<QString, QString>;

// The record this program was built with.
VersionRecord BuildVersionRecord();

class VersionInfo {
 public:
  VersionInfo() = default;
  explicit VersionInfo(const VersionRecord& record) { Load(record); }

  // Takes the value of every key of VersionKeys from record; a key the record lacks stays empty.
  void Load(const VersionRecord& record);
  // The value of key index (0 to 9); empty for other indexes.
  QString GetValue(int index) const;

 private:
  std::array<QString, VersionKeys.size()> values_;
};

// The program-wide version information, loaded from the build's record on first use.
const VersionInfo& AppVersionInfo();

// Texts of the about box and the maker's addresses; settings of the build.
struct AboutTexts {
  QString rightsNotice;  // appended to the copyright line; begins with a blank
  QStringList contact;   // the maker's name, postal address and telephone, one line each
  QString webAddress;
  QString email;
};
AboutTexts BuildAboutTexts();
// The maker's web site, as the Help menu and the about box open it.
QString MakerWebAddress();

}  // namespace kelvane
