#pragma once
// What the vault document needs of the user's web browser: whether it runs, which page it shows,
// and showing a URL. Texts are Windows-1252 bytes, as the vault keeps them. Each query asks the
// browser afresh; one that gets no answer returns an empty text, and so does a page that is not
// an http or https address (the browser's own pages). An address never carries its
// user:password@ part.
#include <string>

namespace kelvane {

class BrowserLink {
 public:
  virtual ~BrowserLink() = default;

  virtual bool IsBrowserRunning() = 0;
  virtual std::string CurrentURL() = 0;
  virtual std::string CurrentTitle() = 0;
  // Anything without "http://" goes to the desktop's opener. Throws ENoBrowser when there is no
  // browser to talk to.
  virtual void OpenURL(const std::string& url) = 0;
};

}  // namespace kelvane
