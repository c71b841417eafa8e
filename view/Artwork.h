#pragma once

#include <QImage>
#include <QPixmap>

#include "app/Controls.h"

namespace hibernest {

// The program's pictures, decoded from the embedded resources. Decoding may run
// on any thread, so the program starts it while the window's model is built.
struct Artwork {
  QImage Background;    // 700 x 350 JPEG
  QImage Illustration;  // 220 x 177 PNG
  QImage Disk;          // 128 x 128 PNG

  static Artwork Load();
  // The picture that stands for `picture`; a null pixmap for None. GUI thread only.
  QPixmap PixmapOf(TPicture picture) const;
};

}  // namespace hibernest
