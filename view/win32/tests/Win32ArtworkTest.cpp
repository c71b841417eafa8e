// The pictures the program carries decode from its resources at their drawn sizes; proved with
// GDI+ under Wine in a build that embeds them (scripts/build-windows draws them).
#include <gtest/gtest.h>

#include "view/win32/GdiplusSession.h"
#include "view/win32/Win32Artwork.h"

namespace hibernest {
namespace {

TEST(Win32ArtworkTest, EachPictureDecodesAtItsSize) {
  GdiplusSession gdiplus;
  const Win32Artwork artwork = Win32Artwork::Load();
  const struct {
    TPicture picture;
    UINT width, height;
  } cases[] = {{TPicture::Background, 700, 350},
               {TPicture::Illustration, 220, 177},
               {TPicture::Disk, 128, 128}};
  for (const auto& c : cases) {
    Gdiplus::Bitmap* bitmap = artwork.BitmapOf(c.picture);
    ASSERT_NE(bitmap, nullptr) << static_cast<int>(c.picture);
    EXPECT_EQ(bitmap->GetWidth(), c.width);
    EXPECT_EQ(bitmap->GetHeight(), c.height);
  }
  EXPECT_EQ(artwork.BitmapOf(TPicture::None), nullptr);
}

}  // namespace
}  // namespace hibernest
