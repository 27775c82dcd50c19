#pragma once
// The vault document's browser link over WebBrowser: texts cross from the browser's Unicode to the
// vault's Windows-1252 here.
#include <functional>

#include <QString>

#include "storage/browser_link.h"

namespace kelvane {

class WebBrowser;

class WebBrowserLink final : public BrowserLink {
 public:
  // browser is asked for on every use, so that its discovery waits for the first one; null means
  // there is no browser.
  explicit WebBrowserLink(std::function<WebBrowser*()> browser) : browser_(std::move(browser)) {}

  bool IsBrowserRunning() override;
  std::string CurrentURL() override;
  std::string CurrentTitle() override;
  void OpenURL(const std::string& url) override;

 private:
  std::function<WebBrowser*()> browser_;
};

}  // namespace kelvane
