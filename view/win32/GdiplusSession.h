#pragma once

#include <windows.h>
// GDI+ wants the Windows types first.
#include <gdiplus.h>

namespace hibernest {

// GDI+ started for the life of the object; everything drawn with it lives inside.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&Token_, &input, nullptr);
  }
  ~GdiplusSession() { Gdiplus::GdiplusShutdown(Token_); }

  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

 private:
  ULONG_PTR Token_ = 0;
};

}  // namespace hibernest
