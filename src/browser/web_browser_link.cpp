/*
 * Forwards the vault's browser calls to the WebBrowser that browser_ supplies afresh for each
 * call. Without one the queries answer false or an empty text, while opening a URL throws.
 */
#include "browser/web_browser_link.h"

#include "browser/web_browser.h"
#include "storage/errors.h"

namespace kelvane {

bool WebBrowserLink::IsBrowserRunning() {
  WebBrowser* browser = browser_();
  return browser && browser->IsBrowserRunning();
}

std::string WebBrowserLink::CurrentURL() {
  WebBrowser* browser = browser_();
  return browser ? browser->CurrentURL().toStdString() : std::string();
}

std::string WebBrowserLink::CurrentTitle() {
  WebBrowser* browser = browser_();
  return browser ? browser->CurrentTitle().toStdString() : std::string();
}

void WebBrowserLink::OpenURL(const std::string& url) {
  WebBrowser* browser = browser_();
  // OpenURL returns nothing, so a missing browser can only be reported by an exception.
  if (!browser) throw ENoBrowser("No browsers have been setup as the default");
  browser->OpenURL(QString::fromStdString(std::string(url)));
}

}  // namespace kelvane
