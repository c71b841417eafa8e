// Marker searches ignore case character by character and always cut from the
// caller's text. Proved with a table of texts, markers and defaults.
#include <gtest/gtest.h>

#include <clocale>

#include "diag/Global.h"

namespace hibernest {
namespace {

struct Case {
  const char* text;
  const char* marker;
  const char* expectedAfter;
  const char* expectedBefore;
};

// Case mapping beyond ASCII comes from the C library's locale, as in the programs:
// C.UTF-8 where it exists, else the user's locale (Windows knows no C.UTF-8).
void UseUnicodeCaseMapping() {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "");
}

class MarkerSearch : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { UseUnicodeCaseMapping(); }
};

TEST_P(MarkerSearch, AfterAndBefore) {
  const Case& c = GetParam();
  EXPECT_EQ(TextAfter(c.text, c.marker, "<default>"), c.expectedAfter);
  EXPECT_EQ(TextBefore(c.text, c.marker, "<default>"), c.expectedBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSearch,
    ::testing::Values(
        Case{"/usr/bin/hibernest /debug", "/DEBUG", "", "/usr/bin/hibernest "},
        Case{"/usr/bin/hibernest /Debug x", "/usr/bin/hibernest", " /Debug x", ""},
        Case{"hibernest /DEBUG", "/usr/bin/hibernest", "<default>", "<default>"},
        Case{"", "/DEBUG", "<default>", "<default>"}, Case{"text", "", "<default>", "<default>"},
        Case{"a/b/a/b", "/B", "/a/b", "a"},
        // Non-ASCII letters match their other case and the cut keeps the original bytes.
        Case{"/home/jürgen/hibernest /uninstall", "/HOME/JÜRGEN/HIBERNEST", " /uninstall", ""},
        Case{"ßx straße", "SSE", "<default>", "<default>"},
        Case{"ÉCOLE école", "école", " école", ""}));

TEST(TextBetween, TakesTheGuidOutOfItsBraces) {
  EXPECT_EQ(TextBetween("{D3BFE2DE-3DAF-11DF-BA40-E3A556D89593}", "{", "}", ""),
            "D3BFE2DE-3DAF-11DF-BA40-E3A556D89593");
  EXPECT_EQ(TextBetween("{D3BFE2DE-3DAF", "{", "}", "none"), "none");
  EXPECT_EQ(TextBetween("D3BFE2DE}", "{", "}", "none"), "none");
  EXPECT_EQ(TextBetween("}x{y}", "{", "}", "none"), "y");
}

TEST(UpperCase, KeepsOneCharacterPerCharacterAndInvalidBytes) {
  UseUnicodeCaseMapping();
  EXPECT_EQ(UpperCase("/debug é ß"), "/DEBUG É ß");
  EXPECT_EQ(UpperCase("\xF0\x9F\x98\x80 ok"), "\xF0\x9F\x98\x80 OK");  // beyond 16 bits: kept
  const std::string broken = std::string("a\xff") + "b\xc3";
  EXPECT_EQ(UpperCase(broken), std::string("A\xff") + "B\xc3");
}

}  // namespace
}  // namespace hibernest
