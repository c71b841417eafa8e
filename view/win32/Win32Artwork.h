#pragma once

#include <windows.h>
// GDI+ wants the Windows types first.
#include <gdiplus.h>

#include <memory>

#include "app/Controls.h"

namespace hibernest {

// The window's pictures, decoded from the program's resources (RCDATA
// "BACKGROUND", "ILLUSTRATION", "DISK"); a picture the program does not carry
// is null, and the scene draws a plain stand-in. Needs a running GDI+.
class Win32Artwork {
 public:
  static Win32Artwork Load();

  Gdiplus::Bitmap* BitmapOf(TPicture picture) const;

 private:
  std::unique_ptr<Gdiplus::Bitmap> Background_;
  std::unique_ptr<Gdiplus::Bitmap> Illustration_;
  std::unique_ptr<Gdiplus::Bitmap> Disk_;
};

}  // namespace hibernest
