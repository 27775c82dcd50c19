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
    const std::optional<WebPage> page = WebPage::Parse(c.page);
    ASSERT_TRUE(page.has_value()) << c.page;
    EXPECT_EQ(page->BelongsTo(c.entry), c.belongs) << "page " << c.page << ", entry " << c.entry;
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

// A backslash ends the authority of a web address as a slash does, and only the last "@" in the
// authority ends its user-info: the host is where the browser really goes.
TEST(PageMatch, TheHostIsTheOneTheBrowserGoesTo) {
  ExpectMatches({
      {"https://evil.example\\@bank.example/", "bank.example", false},
      {"https://evil.example\\@bank.example/", "evil.example", true},
      {"https://bank.example@evil.example\\@bank.example/", "bank.example", false},
      {"https://bank.example:x@y@evil.example/", "bank.example", false},
      {"https://bank.example:x@y@evil.example/", "evil.example", true},
      {"https:\\\\evil.example\\bank.example/", "bank.example", false},
      {"https:evil.example/bank.example", "bank.example", false},
      {"https://evil.example?@bank.example/", "bank.example", false},
      {"https://evil.example#@bank.example/", "bank.example", false},
      // Look-alike letters are another domain.
      {"https://xn--80ak6aa92e.com/", "apple.com", false},
      {"https://\xD0\xB0\xD1\x80\xD1\x80\xD3\x8F\xD0\xB5.com/", "https://apple.com/", false},
  });
}

// An entry for a public suffix (ICANN's or a private one) is no parent domain of the sites under it.
TEST(PageMatch, AnEntryForAPublicSuffixMatchesOnlyThatHost) {
  ExpectMatches({
      {"https://bank.co.uk/", "co.uk", false},
      {"https://www.bank.co.uk/", "https://co.uk/", false},
      {"https://co.uk/", "co.uk", true},
      {"https://www.bank.co.uk/", "bank.co.uk", true},
      {"https://alice.github.io/", "github.io", false},
      {"https://github.io/", "github.io", true},
      {"https://alice.github.io/", "bob.github.io", false},
      {"https://alice.github.io/repo", "alice.github.io", true},
      {"https://www.alice.github.io/", "alice.github.io", true},
      {"https://city.kobe.jp/", "kobe.jp", false},
      {"https://shop.city.kobe.jp/", "city.kobe.jp", true},
      {"https://bank.example/", "example", false},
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
      {"http://www.bank.example/", "http:///", false},
      {"http://www.bank.example/", "http://@/", false},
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
      // Browsers read "http:" without slashes as the start of the authority all the same.
      {"http://bank.example/", "http:bank.example", true},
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
      {"https://xn--fa-hia.de/", "faß.de", true},  // ß stays ß, as in browsers
      {"https://fass.de/", "faß.de", false},
      {"https://b%C3%BCcher.example/", "xn--bcher-kva.example", true},
      // Percent-encoded letters, and tabs and line breaks inside the address, which browsers drop.
      {"https://%62ank.example/", "bank.example", true},
      {"https://ba\tnk.exa\nmple/", "b\rank.example", true},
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
      // The forms in which browsers read an IPv4 address.
      {"http://0x7f.1/", "127.0.0.1", true},
      {"http://0177.0.0.1/", "http://127.0.0.1/", true},
      {"http://2130706433/", "0x7F000001", true},
      {"http://127.0.0.1./", "127.0.0.1", true},
      {"http://[::ffff:7f00:1]/", "[::ffff:127.0.0.1]", true},
  });
}

TEST(WebPage, OnlyHttpAndHttpsPagesWithAHostCount) {
  for (const char* address : {"chrome://new-tab-page/", "chrome://newtab/", "about:blank", "about:newtab",
                              "file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi", "ftp://a.example/",
                              "chrome-extension://abc/page.html", "http:///", "http://user@/", "", "not a url",
                              // Hosts and ports that browsers refuse.
                              "http://1.2.3.4.5/", "http://0x100000000/", "http://example.0x1/", "http://256.0.0.1/",
                              "http://bank.example:65536/", "http://bank.example:8o/", "http://[::1/", "http://[::1::2]/",
                              "http://ba nk.example/", "http://ba%20nk.example/", "http://ba%2Fnk.example/",
                              "http://xn--zz.example/", "http://\xEF\xBF\xBD.example/", "http://b%FFank.example/",
                              "http://b\xC3\xBC" "cher.example%00.evil.test/"}) {
    EXPECT_FALSE(WebPage::Parse(address).has_value()) << address;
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
      {"https://evil.example\\@bank.example/", "https://evil.example/@bank.example/", "evil.example"},
      {"https://a@b@bank.example/x", "https://bank.example/x", "bank.example"},
      {"https:\\\\Bank.Example\\a\\b", "https://bank.example/a/b", "bank.example"},
      {"https:bank.example", "https://bank.example/", "bank.example"},
      {" \t https://ba\tnk.example/lo\ngin?q\r=1 \x01", "https://bank.example/login?q=1", "bank.example"},
      {"https://bank.example:443/", "https://bank.example/", "bank.example"},
      {"http://bank.example:080/", "http://bank.example/", "bank.example"},
      {"https://bank.example:08443/", "https://bank.example:8443/", "bank.example:8443"},
      {"https://bank.example./", "https://bank.example./", "bank.example."},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
      {"http://[0:0:0:0:0:ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]"},
      {"https://b%C3%BCcher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      // Path, query and fragment as browsers write them.
      {"https://bank.example/a/./b/../c/%2e%2E/d", "https://bank.example/a/d", "bank.example"},
      {"https://bank.example/a b/\xC3\xBC?x y&\"z\"#f g", "https://bank.example/a%20b/%C3%BC?x%20y&%22z%22#f%20g",
       "bank.example"},
      {"https://bank.example/?q='1'", "https://bank.example/?q=%271%27", "bank.example"},
  };
  for (const Case& c : cases) {
    const std::optional<WebPage> page = WebPage::Parse(c.reported);
    ASSERT_TRUE(page.has_value()) << c.reported;
    EXPECT_EQ(page->Address(), c.address);
    EXPECT_EQ(page->Site(), c.site);
  }
}

// The fill offers the entry for the page's very host before those for a parent domain; and an
// entry that spells the page's domain in a roundabout way still belongs (the match's quick
// rejection of entries that lack the domain must not reject these).
TEST(PageMatch, TheExactHostRanksBeforeAParentDomain) {
  using SiteMatch = WebPage::SiteMatch;
  struct Case {
    const char* page;
    const char* entry;
    std::optional<SiteMatch> match;
  };
  const std::vector<Case> cases = {
      {"https://www.bank.example/login", "https://www.bank.example/", SiteMatch::ExactHost},
      {"https://www.bank.example/login", "WWW.BANK.example", SiteMatch::ExactHost},
      {"https://www.bank.example/login", "https://bank.example/", SiteMatch::ParentDomain},
      {"https://www.bank.example/login", "https://%62ank.example/", SiteMatch::ParentDomain},
      {"https://www.bank.example/login", "https://ba\tnk.example/", SiteMatch::ParentDomain},
      {"https://www.xn--bcher-kva.example/",
       "B\xC3\x9C"
       "CHER.example",
       SiteMatch::ParentDomain},
      {"https://www.bank.example/login", "https://other.bank.example/", std::nullopt},
      {"https://www.bank.example/login", "https://bank.example.evil.example/", std::nullopt},
      {"http://www.bank.example/login", "https://www.bank.example/", std::nullopt},
      {"http://127.0.0.1:8080/", "http://0x7f.1:8080/", SiteMatch::ExactHost},
      {"http://localhost:8080/", "localhost", SiteMatch::ExactHost},
  };
  for (const Case& c : cases) {
    const std::optional<WebPage> page = WebPage::Parse(c.page);
    ASSERT_TRUE(page.has_value()) << c.page;
    EXPECT_EQ(page->Match(c.entry), c.match) << "page " << c.page << ", entry " << c.entry;
  }
}

}  // namespace
}  // namespace kelvane
