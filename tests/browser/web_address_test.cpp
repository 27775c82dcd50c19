// The page match without a browser: which password entry URLs belong to which page, and which
// addresses the browser link takes as a page at all.
#include "browser/web_address.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct MatchCase {
  const char* page;
  const char* entry;
  bool belongs;
};

void ExpectMatches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    const std::optional<WebPage> page = WebPage::Parse(QString::fromUtf8(c.page));
    ASSERT_TRUE(page.has_value()) << c.page;
    EXPECT_EQ(page->BelongsTo(QString::fromUtf8(c.entry)), c.belongs) << "page " << c.page << ", entry " << c.entry;
  }
}

TEST(PageMatch, PhishingAddressesDoNotBelongToTheBank) {
  ExpectMatches({
      {"http://bank.example@evil.test/phish", "http://bank.example/login", false},
      {"http://bank.example:secret@evil.test/phish", "bank.example", false},
      {"https://bank.example.evil.test/", "http://bank.example/login", false},
      {"https://bank.example-login.test/", "https://bank.example/", false},
      {"http://evilbank.example/", "bank.example", false},
      {"http://10.0.0.1.evil.test/", "http://10.0.0.1/", false},
      // The page really is evil.test, and so is an entry typed with a false user name.
      {"http://bank.example@evil.test/phish", "evil.test", true},
      {"http://bank.example/", "http://bank.example@evil.test/", false},
      // A backslash is a slash to the browser: this entry names bank.example.
      {"http://bank.example/", "http://bank.example\\@evil.test/", true},
      {"http://evil.test/", "http://bank.example\\@evil.test/", false},
  });
}

TEST(PageMatch, HostsMatchExactlyOrAsASubdomainOfTheEntrysHost) {
  ExpectMatches({
      {"http://bank.example/other", "http://bank.example/login", true},
      {"http://www.bank.example/", "http://bank.example/login", true},
      {"https://a.b.bank.example/", "bank.example", true},
      {"http://bank.example/", "www.bank.example", false},
      // The old prefix rule is gone: neither a shorter nor a longer host matches.
      {"http://abcdef/x", "http://abc/login", false},
      {"https://abc/", "abcdef/path", false},
      {"http://mail.example.org/", "mail", false},
      // A single label matches only itself, so that "com" does not take every .com page.
      {"http://example/", "example", true},
      {"http://www.example/", "example", false},
      {"http://www.bank.example/", "", false},
      {"http://www.bank.example/", "   ", false},
      {"http://www.bank.example/", "http:///only/path", false},
      {"http://www.bank.example/", "http://bank..example/", false},
  });
}

TEST(PageMatch, TheEntrysSchemeIsRespectedWhenItNamesOne) {
  ExpectMatches({
      {"http://bank.example/", "https://bank.example/", false},
      {"https://bank.example/", "https://bank.example/", true},
      {"https://bank.example/", "http://bank.example/", true},  // the same site, secured
      {"http://bank.example/", "bank.example", true},
      {"https://bank.example/", "bank.example/login", true},
      {"https://bank.example/", "HTTPS://BANK.EXAMPLE/", true},
      {"http://bank.example/", "ftp://bank.example/", false},
      {"http://bank.example/", "mailto:me@bank.example", false},
      {"http://bank.example/", "javascript:alert(1)//bank.example", false},
      {"http://bank.example/", "http:bank.example", false},
  });
}

TEST(PageMatch, TheEntrysPortIsRespectedWhenItNamesOne) {
  ExpectMatches({
      {"http://site.example:8080/page", "http://site.example:8080/", true},
      {"http://site.example/", "http://site.example:8080/", false},
      {"http://site.example:8081/", "site.example:8080/x", false},
      {"http://site.example:8080/", "site.example:8080/x", true},
      {"http://site.example:8080/", "site.example:8080", true},
      {"https://site.example/", "https://site.example:443/", true},
      {"http://site.example/", "site.example:80", true},
      {"https://site.example/", "http://site.example:80/", false},
      {"http://site.example:8080/", "http://site.example/", true},  // the entry names no port
      {"http://site.example/", "site.example:99999", false},
  });
}

TEST(PageMatch, HostsAreComparedInOneForm) {
  ExpectMatches({
      // IDN: the browser reports the ASCII form, entries hold what the user typed.
      {"http://xn--bcher-kva.example/", "http://bücher.example/", true},
      {"http://www.xn--bcher-kva.example/", "BÜCHER.example", true},
      {"http://xn--bcher-kva.example/", "xn--bcher-kva.example", true},
      {"http://bucher.example/", "bücher.example", false},
      // Letter case.
      {"http://bank.example/", "Bank.Example", true},
      {"http://mail.example/", "http://Mail.example/", true},
      {"http://Bank.EXAMPLE/", "bank.example", true},
      // Trailing dots, on either side.
      {"http://bank.example./", "bank.example", true},
      {"http://www.bank.example/", "bank.example.", true},
      // User-info of the entry plays no part.
      {"http://bank.example/", "http://me:pw@bank.example/", true},
      {"http://user:secret@shop.example/", "shop.example", true},
  });
}

TEST(PageMatch, AnIpAddressMatchesOnlyItself) {
  ExpectMatches({
      {"http://192.168.1.1:8080/", "http://192.168.1.1/", true},
      {"http://192.168.1.1/", "1.1", false},
      {"http://192.168.1.1/", "168.1.1", false},
      {"http://127.1/", "http://127.0.0.1/", true},
      {"http://127.0.0.1/", "127.0.0.2", false},
      {"http://[::1]:8080/", "[::1]:8080", true},
      {"http://[::1]/", "http://[0:0::1]/", true},
      {"http://[::2]/", "[::1]", false},
  });
}

TEST(WebPage, OnlyHttpAndHttpsPagesWithAHostCount) {
  for (const char* address : {"chrome://new-tab-page/", "chrome://newtab/", "about:blank", "about:newtab",
                              "file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi", "ftp://a.example/",
                              "chrome-extension://abc/page.html", "http:///x", "", "not a url"}) {
    EXPECT_FALSE(WebPage::Parse(QString::fromUtf8(address)).has_value()) << address;
  }
}

TEST(WebPage, TheAddressComesWithoutItsUserInfo) {
  struct Case {
    const char* reported;
    const char* address;
    const char* site;
  };
  const Case cases[] = {
      {"http://user:secret@shop.example/", "http://shop.example/", "shop.example"},
      {"https://bank.example@evil.test:8443/phish?a=1#f", "https://evil.test:8443/phish?a=1#f", "evil.test:8443"},
      {"HTTP://Shop.Example/Cart", "http://shop.example/Cart", "shop.example"},
      {"http://bücher.example/", "http://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "[::1]:8080"},
  };
  for (const Case& c : cases) {
    const std::optional<WebPage> page = WebPage::Parse(QString::fromUtf8(c.reported));
    ASSERT_TRUE(page.has_value()) << c.reported;
    EXPECT_EQ(page->Address().toStdString(), c.address);
    EXPECT_EQ(page->Site().toStdString(), c.site);
  }
}

}  // namespace
}  // namespace kelvane
