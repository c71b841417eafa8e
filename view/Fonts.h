#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include "app/Controls.h"

namespace hibernest {

// The families asked for, in order: the font's own, then two metric-friendly
// stand-ins that Debian ships (fonts-liberation, fonts-dejavu-core).
QStringList FamiliesFor(const TFont& font);
// The Qt font of a control font; a negative Height is a size in pixels.
QFont FontOf(const TFont& font);
// The colour of a Windows colour value; the scheme's text colour for clWindowText.
QColor ColorOf(TColor color);

}  // namespace hibernest
