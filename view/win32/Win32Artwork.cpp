/*
 * Unpacks the pictures embedded in the program into 32-bit GDI+ bitmaps that depend on neither the
 * resource nor a stream. Load tries the three in turn and a failure leaves just that one null, so
 * callers of BitmapOf must be ready for null.
 */
#include "view/win32/Win32Artwork.h"

#include <objidl.h>
#include <shlwapi.h>

namespace hibernest {
namespace {

// The picture of resource `name`, decoded into a bitmap of its own, so the
// stream can go; null when the program does not carry it or it does not decode.
std::unique_ptr<Gdiplus::Bitmap> Decode(const wchar_t* name) {
  const HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
  if (bytes == nullptr) return nullptr;
  IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes),
                                      static_cast<UINT>(SizeofResource(module, found)));
  if (stream == nullptr) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> picture;
  {
    // GDI+ may read from the stream for as long as a bitmap made from it lives, so `decoded` ends
    // with this block, before the Release below.
    Gdiplus::Bitmap decoded(stream);
    if (decoded.GetLastStatus() == Gdiplus::Ok) {
      picture = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(decoded.GetWidth()),
                                                  static_cast<INT>(decoded.GetHeight()),
                                                  PixelFormat32bppPARGB);
      Gdiplus::Graphics copy(picture.get());
      // Width and height are given in pixels because the shorter DrawImage would scale by the
      // resolution stored in the picture.
      copy.DrawImage(&decoded, 0, 0, static_cast<INT>(decoded.GetWidth()),
                     static_cast<INT>(decoded.GetHeight()));
    }
  }
  stream->Release();
  return picture;
}

}  // namespace

Win32Artwork Win32Artwork::Load() {
  Win32Artwork artwork;
  artwork.Background_ = Decode(L"BACKGROUND");
  artwork.Illustration_ = Decode(L"ILLUSTRATION");
  artwork.Disk_ = Decode(L"DISK");
  return artwork;
}

// The pointer is borrowed: the bitmap belongs to this object and goes with it.
Gdiplus::Bitmap* Win32Artwork::BitmapOf(TPicture picture) const {
  switch (picture) {
    case TPicture::Background:
      return Background_.get();
    case TPicture::Illustration:
      return Illustration_.get();
    case TPicture::Disk:
      return Disk_.get();
    case TPicture::None:
      break;
  }
  return nullptr;
}

}  // namespace hibernest
