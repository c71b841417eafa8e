// GUIDs read from their text form into the stored byte order and back, and
// malformed text is refused. Proved on a table of texts.
#include <gtest/gtest.h>

#include "disk/Guid.h"

namespace hibernest {
namespace {

TEST(GuidTest, ReadsTheTextFormIntoStoredOrder) {
  const std::optional<Guid> guid = Guid::Parse("{d3bfe2de-3daf-11df-ba40-e3a556d89593}");
  ASSERT_TRUE(guid);
  const std::array<std::uint8_t, 16> stored = {0xDE, 0xE2, 0xBF, 0xD3, 0xAF, 0x3D, 0xDF, 0x11,
                                               0xBA, 0x40, 0xE3, 0xA5, 0x56, 0xD8, 0x95, 0x93};
  EXPECT_EQ(guid->Bytes, stored);
  EXPECT_EQ(guid->ToString(), "{D3BFE2DE-3DAF-11DF-BA40-E3A556D89593}");
  EXPECT_EQ(Guid::Parse("D3BFE2DE-3DAF-11DF-BA40-E3A556D89593"), guid);
  EXPECT_FALSE(guid->IsZero());
  EXPECT_TRUE(Guid::Parse("00000000-0000-0000-0000-000000000000")->IsZero());
}

TEST(GuidTest, RefusesMalformedText) {
  for (const char* text :
       {"", "D3BFE2DE-3DAF-11DF-BA40-E3A556D8959", "D3BFE2DE-3DAF-11DF-BA40-E3A556D895930",
        "D3BFE2DE3-DAF-11DF-BA40-E3A556D89593", "D3BFE2DE-3DAF-11DF-BA40-E3A556D8959G",
        "{D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "(D3BFE2DE-3DAF-11DF-BA40-E3A556D89593)",
        "D3BFE2DE 3DAF 11DF BA40 E3A556D89593"}) {
    EXPECT_FALSE(Guid::Parse(text)) << text;
  }
}

}  // namespace
}  // namespace hibernest
