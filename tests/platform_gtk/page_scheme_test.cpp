/*
 * Covers the two directions of the page scheme: building a page's address from a file name, and
 * telling whether an address belongs to the program's own origin.
 */
#include "platform/gtk/page_scheme.h"

#include <gtest/gtest.h>

namespace ombrel::platform::gtk {
namespace {

TEST(PageScheme, pages_are_addressed_under_the_programs_origin) {
  EXPECT_EQ(page_uri("index.html"), "ombrel://localhost/index.html");
  // A leading slash is absorbed, so both spellings give exactly one slash after the host.
  EXPECT_EQ(page_uri("/settings.html"), "ombrel://localhost/settings.html");
}

TEST(PageScheme, only_the_programs_own_origin_counts_as_its_page) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"ombrel://localhost/index.html", true},
      {"ombrel://localhost/settings.html?tab=shop#top", true},
      {"ombrel://localhost", true},
      {"ombrel://localhost.example.com/index.html", false},
      {"ombrel://localhost:8080/index.html", false},
      {"ombrel://user@localhost/index.html", false},
      {"ombrel://other/index.html", false},
      {"OMBREL://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"file:///index.html", false},
      {"data:text/html,<p>", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace ombrel::platform::gtk
