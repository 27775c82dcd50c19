/*
 * Adapts the vault's byte-string browser interface to WebBrowser. Every call fetches the browser
 * anew through browser_; the queries answer false or an empty string when that gives null, while
 * OpenURL throws. Page texts leave as Windows-1252, and URLs to open are turned from Windows-1252
 * into UTF-8 first.
 */
#include "browser/web_browser_link.h"

#include "browser/web_browser.h"
#include "storage/errors.h"
#include "storage/text_codec.h"

namespace kelvane {

std::string ToVaultText(const QString& text) {
  if (std::optional<std::string> bytes = Utf8ToCp1252(text.toStdString())) return *bytes;
  std::string out;
  // Reached only when the text does not convert as a whole. Going by code point rather than by
  // QChar makes a character outside the BMP, two UTF-16 units, one "?" instead of two.
  for (const char32_t codePoint : text.toUcs4()) {
    const std::optional<std::string> one =
        Utf8ToCp1252(QString::fromUcs4(&codePoint, 1).toStdString());
    out += one ? *one : std::string("?");
  }
  return out;
}

bool WebBrowserLink::IsBrowserRunning() {
  WebBrowser* browser = browser_();
  return browser && browser->IsBrowserRunning();
}

std::string WebBrowserLink::CurrentURL() {
  WebBrowser* browser = browser_();
  return browser ? ToVaultText(browser->CurrentURL()) : std::string();
}

std::string WebBrowserLink::CurrentTitle() {
  WebBrowser* browser = browser_();
  return browser ? ToVaultText(browser->CurrentTitle()) : std::string();
}

void WebBrowserLink::OpenURL(const std::string& url) {
  WebBrowser* browser = browser_();
  if (!browser) throw ENoBrowser("No browsers have been setup as the default");
  browser->OpenURL(QString::fromStdString(Cp1252ToUtf8(url)));
}

}  // namespace kelvane
