/*
 * Turns the control model's font and colour values into their Qt counterparts.
 */
#include "view/Fonts.h"

#include <QGuiApplication>
#include <QPalette>

namespace hibernest {

QStringList FamiliesFor(const TFont& font) {
  QStringList families{QString::fromStdString(font.Name)};
  for (const char* standIn : {"Liberation Sans", "DejaVu Sans"}) {
    if (!families.contains(QString::fromLatin1(standIn))) families << QString::fromLatin1(standIn);
  }
  return families;
}

QFont FontOf(const TFont& font) {
  QFont result;
  result.setFamilies(FamiliesFor(font));
  // A positive height counts the cell; its character part is close enough.
  const int pixels = font.Height < 0 ? -font.Height : font.Height * 4 / 5;
  // Height -13 gives 13 pixels and 20 gives 16; 0 keeps Qt's default size.
  if (pixels > 0) result.setPixelSize(pixels);
  result.setBold(font.Bold);
  return result;
}

QColor ColorOf(TColor color) {
  if (color == clWindowText) return QGuiApplication::palette().color(QPalette::WindowText);
  // Red sits in the lowest byte: 0x0000FF is red, 0xFF0000 blue.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace hibernest
