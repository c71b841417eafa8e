#pragma once

#include <windows.h>
// GDI+ wants the Windows types first.
#include <gdiplus.h>

#include <vector>

#include "app/Controls.h"
#include "view/win32/Win32Artwork.h"

namespace hibernest {

// How a control is drawn; native ones (the combo box, the help list) draw themselves.
enum class ControlKind { Picture, Panel, SmoothLabel, Label, GlassButton, Native };

struct SceneItem {
  TControl* Control;
  ControlKind Kind;
};

// Draws the window's controls as the model has them, in the order given (later
// ones on top), in the form's own pixels: the caller's transform scales them
// to the screen's. The window draws the whole scene once and every child
// window shows its own place of it, so controls over others look through to
// them as in the form.
class Win32Scene {
 public:
  Win32Scene(const std::vector<SceneItem>& items, const Win32Artwork& artwork)
      : Items_(items), Artwork_(artwork) {}

  // `pressed`: the button the mouse holds down, drawn pushed in; `hovered`: the
  // button under the mouse, drawn a little lighter; `focused`: the control with
  // the keyboard focus once the keyboard cues show, drawn with its focus mark
  // (a dotted ring inside a button, a dotted frame inside a disk picture).
  void Paint(Gdiplus::Graphics& graphics, const TControl* pressed, const TControl* hovered,
             const TControl* focused) const;

  // The control's place in the form's client area.
  static TBounds PlaceInForm(const TControl& control);
  // Whether the control and every control it lies in are visible.
  static bool ShownInForm(const TControl& control);
  static Gdiplus::Color ColorOf(TColor color, BYTE alpha = 255);

 private:
  void PaintPicture(Gdiplus::Graphics& graphics, const TImage& image, const TBounds& at) const;

  const std::vector<SceneItem>& Items_;
  const Win32Artwork& Artwork_;
};

}  // namespace hibernest
