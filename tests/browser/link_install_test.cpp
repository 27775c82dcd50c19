#include "browser/link/browser_link_install.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "browser/link/link_wire.h"

namespace kelvane::link {
namespace {

QJsonObject ReadJson(const QString& file) {
  QFile in(file);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << file.toStdString();
  return doc.object();
}

TEST(BrowserLinkInstall, WritesAManifestForEachBrowserThatAdmitsOnlyOurExtension) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/cfg").toUtf8());
  const std::string host = "/opt/odd \"path\"\\kelvane-browser-host";
  const auto written = InstallBrowserLink(host);
  const QStringList expected = {home.path() + "/cfg/chromium/NativeMessagingHosts/com.orvesta.kelvane.json",
                                home.path() + "/cfg/google-chrome/NativeMessagingHosts/com.orvesta.kelvane.json",
                                home.path() + "/.mozilla/native-messaging-hosts/com.orvesta.kelvane.json"};
  ASSERT_EQ(written.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(QString::fromStdString(written[static_cast<std::size_t>(i)]), expected[i]);
    const QJsonObject manifest = ReadJson(expected[i]);
    EXPECT_EQ(manifest["name"], "com.orvesta.kelvane");
    EXPECT_EQ(manifest["type"], "stdio");
    EXPECT_EQ(manifest["path"].toString().toStdString(), host);
    if (i < 2) {
      EXPECT_EQ(manifest["allowed_origins"].toArray(),
                QJsonArray{"chrome-extension://ngdeephphppkhaoaknnfnccnjpnpnjmo/"});
      EXPECT_FALSE(manifest.contains("allowed_extensions"));
    } else {
      EXPECT_EQ(manifest["allowed_extensions"].toArray(), QJsonArray{"browser-link@kelvane.orvesta.com"});
      EXPECT_FALSE(manifest.contains("allowed_origins"));
    }
  }
  // Running it again replaces the files in place.
  EXPECT_EQ(InstallBrowserLink("/usr/bin/kelvane-browser-host").size(), 3u);
  EXPECT_EQ(ReadJson(expected[0])["path"], "/usr/bin/kelvane-browser-host");
}

TEST(BrowserLinkInstall, FindsTheHostBesideTheProgramFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string beside = dir.path().toStdString() + "/kelvane-browser-host";
  // Not there yet: the built host (this test runs from the build tree).
  const std::string fallback = FindHostProgram(dir.path().toStdString());
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, beside);
  QFile file(QString::fromStdString(beside));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(FindHostProgram(dir.path().toStdString()), beside);
}

// Chromium derives the extension's id from the key in its manifest; the host manifests name that
// id, so the two must never drift apart.
TEST(BrowserLinkInstall, TheExtensionsKeyGivesTheIdTheHostAdmits) {
  const QJsonObject manifest = ReadJson(KELVANE_EXTENSION_DIR "/manifest.json");
  const QByteArray key = QByteArray::fromBase64(manifest["key"].toString().toLatin1());
  ASSERT_FALSE(key.isEmpty());
  const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
  QByteArray id;
  for (char c : digest) id += static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
  EXPECT_EQ(id.toStdString(), kChromeExtensionId);
  EXPECT_EQ(manifest["browser_specific_settings"]["gecko"]["id"].toString().toStdString(), kGeckoExtensionId);
  EXPECT_TRUE(manifest["permissions"].toArray().contains("nativeMessaging"));
  // The login finder runs in web pages only, and asks for no rights over them beyond that.
  const QJsonArray scripts = manifest["content_scripts"].toArray();
  ASSERT_EQ(scripts.size(), 1);
  EXPECT_EQ(scripts[0]["matches"].toArray(), QJsonArray({"http://*/*", "https://*/*"}));
  EXPECT_FALSE(manifest.contains("host_permissions"));
}

}  // namespace
}  // namespace kelvane::link
