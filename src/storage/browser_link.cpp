/*
 * Takes the text between a URL's "://" and the next slash, port included.
 */
#include "storage/browser_link.h"

namespace kelvane {

std::string UrlHost(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find('/')));
}

}  // namespace kelvane
