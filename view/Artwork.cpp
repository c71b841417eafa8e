/*
 * Decodes three embedded pictures into QImages and converts one to a pixmap on each request, which
 * keeps the part bound to the GUI thread out of the loading.
 */
#include "view/Artwork.h"

namespace hibernest {

Artwork Artwork::Load() {
  // Naming the format spares the search through every image plugin.
  return {QImage(QStringLiteral(":/artwork/background.jpg"), "JPG"),
          QImage(QStringLiteral(":/artwork/illustration.png"), "PNG"),
          QImage(QStringLiteral(":/artwork/disk.png"), "PNG")};
}

QPixmap Artwork::PixmapOf(TPicture picture) const {
  switch (picture) {
    case TPicture::Background:
      return QPixmap::fromImage(Background);
    case TPicture::Illustration:
      return QPixmap::fromImage(Illustration);
    case TPicture::Disk:
      return QPixmap::fromImage(Disk);
    // Leaves the switch for the null pixmap below.
    case TPicture::None:
      break;
  }
  return {};
}

}  // namespace hibernest
