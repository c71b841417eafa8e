/*
 * Draws the form's controls into one GDI+ graphics, in the order of the item list, so that later
 * ones lie over earlier ones. Paint skips what is hidden, works out each control's place in the
 * form, clips to it, calls the painter for the item's kind and puts the focus mark on top. The
 * kind alone decides the cast, so it must match the control's real type. Places are in form
 * pixels; nothing here scales them to the screen. The painters keep no state between calls: a
 * button's pressed or hovered look comes from the pointers given to Paint.
 */
#include "view/win32/Win32Scene.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/windows/WideText.h"

namespace hibernest {
namespace {

using Gdiplus::Color;
using Gdiplus::RectF;

RectF RectOf(const TBounds& at) {
  return RectF(static_cast<Gdiplus::REAL>(at.Left), static_cast<Gdiplus::REAL>(at.Top),
               static_cast<Gdiplus::REAL>(at.Width), static_cast<Gdiplus::REAL>(at.Height));
}

// A colour `percent` lighter (above 100) or darker (below), as the Qt view shades.
Color Shade(const Color& base, int percent) {
  // Whole-number arithmetic, cut off at the byte's range: at 125 percent, 200 becomes 250, and 240
  // would be 300 and stays at 255. Alpha is left as it is.
  const auto scale = [percent](BYTE value) {
    return static_cast<BYTE>(std::clamp(value * percent / 100, 0, 255));
  };
  return Color(base.GetA(), scale(base.GetR()), scale(base.GetG()), scale(base.GetB()));
}

// Through the system's font mapping, as the native controls get theirs: GDI+
// alone knows only installed families, and a system without the form's font
// would then draw no text at all.
std::unique_ptr<Gdiplus::Font> FontOf(const TFont& font) {
  LOGFONTW description{};
  // A negative height is the size of the letters themselves and is used as it is. A positive one
  // is the height of the whole line, of which four fifths are taken for the letters: 20 becomes
  // -16.
  description.lfHeight = font.Height < 0 ? font.Height : -(font.Height * 4 / 5);
  description.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
  description.lfCharSet = DEFAULT_CHARSET;
  description.lfQuality = ANTIALIASED_QUALITY;
  description.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring name = WideFromUtf8(font.Name);
  // copy writes no terminator; the last place of the zeroed array, which the limit leaves alone,
  // provides it for a name that is too long.
  name.copy(description.lfFaceName, LF_FACESIZE - 1);
  HDC screen = GetDC(nullptr);
  auto made = std::make_unique<Gdiplus::Font>(screen, &description);
  ReleaseDC(nullptr, screen);
  return made;
}

// The arcs run clockwise from the top left corner. GDI+ joins each to the one before with a
// straight line, and CloseFigure adds the left side. An arc of no size is not valid, hence the
// plain rectangle for a radius of zero.
void RoundedRect(Gdiplus::GraphicsPath& path, const RectF& box, float radius) {
  if (radius <= 0) {
    path.AddRectangle(box);
    return;
  }
  const float d = radius * 2;
  path.AddArc(box.X, box.Y, d, d, 180, 90);
  path.AddArc(box.GetRight() - d, box.Y, d, d, 270, 90);
  path.AddArc(box.GetRight() - d, box.GetBottom() - d, d, d, 0, 90);
  path.AddArc(box.X, box.GetBottom() - d, d, d, 90, 90);
  path.CloseFigure();
}

void PaintPanel(Gdiplus::Graphics& graphics, const TPanel& panel, const TBounds& at) {
  if (panel.BevelOuter == TBevel::None) return;
  const bool raised = panel.BevelOuter == TBevel::Raised;
  const float l = static_cast<float>(at.Left), t = static_cast<float>(at.Top);
  // The last pixel inside the panel, not the first beyond it: Left 10 and Width 100 give 109.
  // Lines drawn one further would be lost to Paint's clip.
  const float r = l + static_cast<float>(at.Width) - 1, b = t + static_cast<float>(at.Height) - 1;
  const Color light(255, 255, 255), dark(112, 124, 142);
  if (raised) {
    // Partly transparent, so what was painted before the panel still shows through.
    Gdiplus::SolidBrush tint(Color(150, 214, 228, 246));
    graphics.FillRectangle(&tint, l + 1, t + 1, r - l, b - t);
  }
  // Light above and left with dark below and right looks raised; any other bevel that gets here
  // swaps the two and looks sunken.
  Gdiplus::Pen first(raised ? light : dark), second(raised ? dark : light);
  graphics.DrawLine(&first, l, t, r, t);
  graphics.DrawLine(&first, l, t, l, b);
  graphics.DrawLine(&second, l, b, r, b);
  graphics.DrawLine(&second, r, t, r, b);
  if (raised) {
    Gdiplus::Pen shadow(Color(90, dark.GetR(), dark.GetG(), dark.GetB()));
    graphics.DrawLine(&shadow, l + 1, b - 1, r - 1, b - 1);
    graphics.DrawLine(&shadow, r - 1, t + 1, r - 1, b - 1);
  }
}

// A single line at `place`.
void Arrange(Gdiplus::StringFormat& format, TCaptionPlace place) {
  format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  format.SetAlignment(place == TCaptionPlace::Center ? Gdiplus::StringAlignmentCenter
                                                     : Gdiplus::StringAlignmentNear);
  // Every place other than TopLeft and Center ends up at the bottom, and the alignment above puts
  // it at the left.
  format.SetLineAlignment(place == TCaptionPlace::TopLeft  ? Gdiplus::StringAlignmentNear
                          : place == TCaptionPlace::Center ? Gdiplus::StringAlignmentCenter
                                                           : Gdiplus::StringAlignmentFar);
}

void PaintSmoothLabel(Gdiplus::Graphics& graphics, const TSmoothLabel& label, const TBounds& at) {
  if (label.Caption.empty()) return;
  const std::wstring caption = WideFromUtf8(label.Caption);
  const auto font = FontOf(label.Font);
  Gdiplus::StringFormat format;
  Arrange(format, label.Place);
  RectF text;
  // Measured with the same format as the drawing below, so the box found lies where the caption
  // will appear, not merely at the top of the label.
  graphics.MeasureString(caption.c_str(), static_cast<INT>(caption.size()), font.get(), RectOf(at),
                         &format, &text);
  // The gradient spans the caption's own height, so every placement shows all of it.
  text.Height = std::max(text.Height, 1.0f);
  // A gradient between two equal points is not valid, which is why the height was held to at least
  // 1.
  Gdiplus::LinearGradientBrush fill(
      Gdiplus::PointF(text.X, text.Y), Gdiplus::PointF(text.X, text.GetBottom()),
      Win32Scene::ColorOf(label.GradientTop), Win32Scene::ColorOf(label.GradientBottom));
  // Pixels that fall just outside the measured box get mirrored colours; plain tiling would jump
  // to the colour of the opposite end.
  fill.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  graphics.DrawString(caption.c_str(), static_cast<INT>(caption.size()), font.get(), RectOf(at),
                      &format, &fill);
}

void PaintLabel(Gdiplus::Graphics& graphics, const TLabel& label, const TBounds& at) {
  const std::wstring caption = WideFromUtf8(label.Caption);
  const auto font = FontOf(label.Font);
  Gdiplus::StringFormat format;
  Arrange(format, TCaptionPlace::TopLeft);
  Gdiplus::SolidBrush ink(Win32Scene::ColorOf(label.Font.Color));
  graphics.DrawString(caption.c_str(), static_cast<INT>(caption.size()), font.get(), RectOf(at),
                      &format, &ink);
}

void PaintArrow(Gdiplus::Graphics& graphics, const RectF& box, TButtonSymbol symbol,
                const Color& ink) {
  const float cx = box.X + box.Width / 2, cy = box.Y + box.Height / 2;
  // In a box of 40 by 20, half is 5: the tip lies 5 from the centre, the base 3.5 on the other
  // side, and the arrow is 10 tall. Any symbol but ArrowLeft points right.
  const float half = std::min(box.Width, box.Height) * 0.25f;
  const float side = symbol == TButtonSymbol::ArrowLeft ? 1.0f : -1.0f;
  const Gdiplus::PointF arrow[] = {{cx - side * half, cy},
                                   {cx + side * half * 0.7f, cy - half},
                                   {cx + side * half * 0.7f, cy + half}};
  Gdiplus::SolidBrush brush(ink);
  graphics.FillPolygon(&brush, arrow, 3);
}

enum class ButtonState { Normal, Hovered, Pressed };

void PaintGlassButton(Gdiplus::Graphics& graphics, const TGlassButton& button, const TBounds& at,
                      ButtonState state) {
  RectF box = RectOf(at);
  // The edge is drawn one unit wide with the path in its middle; the inset keeps its outer half
  // inside the button's place, where the clip would cut it off.
  box.Inflate(-0.5f, -0.5f);
  const auto radius = static_cast<float>(button.CornerRadius);
  Gdiplus::GraphicsPath body;
  RoundedRect(body, box, radius);

  Color base = Win32Scene::ColorOf(button.Color);
  // Disabled goes before pressed and hovered. Every later shade of the body builds on this one: a
  // channel of 100 becomes 87 when pressed, and 108 at the top of the gradient.
  if (!button.Enabled) {
    base = Shade(base, 112);
  } else if (state == ButtonState::Pressed) {
    base = Shade(base, 87);
  } else if (state == ButtonState::Hovered) {
    base = Shade(base, 108);
  }
  Gdiplus::LinearGradientBrush fill(Gdiplus::PointF(0, box.Y), Gdiplus::PointF(0, box.GetBottom()),
                                    Shade(base, 125), Shade(base, 102));
  // These stops replace the two colours given to the brush. The places 0.49 and 0.5 lie so close
  // together that the colour breaks sharply at mid-height, which makes the glass look. GDI+ needs
  // the first place to be 0 and the last to be 1.
  const Color stops[] = {Shade(base, 125), Shade(base, 108), Shade(base, 94), Shade(base, 102)};
  const Gdiplus::REAL places[] = {0.0f, 0.49f, 0.5f, 1.0f};
  fill.SetInterpolationColors(stops, places, 4);
  graphics.FillPath(&fill, &body);

  // The sheen: a pale band over the upper half.
  const RectF upper(box.X + 1.5f, box.Y + 1.5f, box.Width - 3, box.Height / 2 - 1.5f);
  Gdiplus::GraphicsPath sheen;
  RoundedRect(sheen, upper, std::max(0.0f, radius - 1));
  // The brush runs half a unit past the band at both ends. It repeats beyond its end points, so a
  // tighter one could show the opposite end's colour along the smoothed edge.
  Gdiplus::LinearGradientBrush shine(
      Gdiplus::PointF(0, upper.Y - 0.5f), Gdiplus::PointF(0, upper.GetBottom() + 0.5f),
      Color(button.Enabled ? 170 : 110, 255, 255, 255), Color(30, 255, 255, 255));
  graphics.FillPath(&shine, &sheen);

  Gdiplus::Pen edge(Shade(base, button.Enabled ? 66 : 80));
  graphics.DrawPath(&edge, &body);

  // A symbol takes the place of the caption, which is then not drawn at all.
  if (button.Symbol != TButtonSymbol::None) {
    PaintArrow(graphics, box, button.Symbol,
               button.Enabled ? Win32Scene::ColorOf(button.SymbolColor) : Color(150, 150, 150));
    return;
  }
  const std::wstring caption = WideFromUtf8(button.Caption);
  const auto font = FontOf(button.Font);
  Gdiplus::StringFormat format;
  Arrange(format, TCaptionPlace::Center);
  Gdiplus::SolidBrush ink(button.Enabled ? Win32Scene::ColorOf(button.Font.Color)
                                         : Color(140, 140, 140));
  graphics.DrawString(caption.c_str(), static_cast<INT>(caption.size()), font.get(), RectOf(at),
                      &format, &ink);
}

// The focus mark, in the form's own style: a dotted ring inside a glass button,
// in its ink; a dotted frame inside a picture, in the raised frame's shadow colour.
void PaintFocusMark(Gdiplus::Graphics& graphics, const SceneItem& item, const TBounds& at) {
  RectF box = RectOf(at);
  if (item.Kind == ControlKind::GlassButton) {
    const auto& button = static_cast<const TGlassButton&>(*item.Control);
    const bool caption = button.Symbol == TButtonSymbol::None;
    // The ring keeps further in on a button with a caption: one of 80 by 24 gets a ring of 73 by
    // 17. Its corners are 2 tighter than the button's, and square when nothing is left of the
    // radius.
    box.Inflate(caption ? -3.5f : -2.5f, caption ? -3.5f : -2.5f);
    Gdiplus::GraphicsPath ring;
    RoundedRect(ring, box, std::max(0.0f, static_cast<float>(button.CornerRadius) - 2));
    Gdiplus::Pen dots(Win32Scene::ColorOf(caption ? button.Font.Color : button.SymbolColor));
    dots.SetDashStyle(Gdiplus::DashStyleDot);
    graphics.DrawPath(&dots, &ring);
  } else if (item.Kind == ControlKind::Picture) {
    box.Inflate(-3.5f, -3.5f);
    Gdiplus::Pen dots(Color(112, 124, 142));
    dots.SetDashStyle(Gdiplus::DashStyleDot);
    graphics.DrawRectangle(&dots, box.X, box.Y, box.Width - 1, box.Height - 1);
  }
}

// A drawn stand-in for a picture the program does not carry: the background as
// a pale sky, a disk as a grey drive.
void PaintStandIn(Gdiplus::Graphics& graphics, TPicture picture, const TBounds& at) {
  if (picture == TPicture::Background) {
    Gdiplus::LinearGradientBrush sky(Gdiplus::PointF(0, static_cast<float>(at.Top)),
                                     Gdiplus::PointF(0, static_cast<float>(at.Top + at.Height)),
                                     Color(255, 255, 255), Color(214, 228, 246));
    graphics.FillRectangle(&sky, RectOf(at));
  } else if (picture == TPicture::Disk) {
    // The drive is always 80 by 100 and centred: a place 200 wide starting at 0 puts it at 60. In
    // a smaller place it is cut by the clip, not shrunk.
    const RectF drive(static_cast<float>(at.Left + at.Width / 2 - 40),
                      static_cast<float>(at.Top + at.Height / 2 - 50), 80, 100);
    Gdiplus::GraphicsPath path;
    RoundedRect(path, drive, 6);
    Gdiplus::LinearGradientBrush metal(Gdiplus::PointF(drive.X, 0),
                                       Gdiplus::PointF(drive.GetRight(), 0), Color(200, 204, 210),
                                       Color(120, 126, 136));
    graphics.FillPath(&metal, &path);
  }
}

}  // namespace

Color Win32Scene::ColorOf(TColor color, BYTE alpha) {
  // This value names a system colour and holds no channels of its own, so it is looked up before
  // the bytes are taken apart. Red is in the lowest byte: 0xF6E4D6 gives red 214, green 228, blue
  // 246.
  if (color == clWindowText) color = GetSysColor(COLOR_WINDOWTEXT);
  return Color(alpha, static_cast<BYTE>(color & 0xFF), static_cast<BYTE>((color >> 8) & 0xFF),
               static_cast<BYTE>((color >> 16) & 0xFF));
}

TBounds Win32Scene::PlaceInForm(const TControl& control) {
  TBounds place = control.Bounds;
  // Each control's bounds are relative to its parent, so the offsets add up along the chain: a
  // button at 10, 5 in a panel at 100, 50 lies at 110, 55. The size stays as it is.
  for (const TControl* parent = control.Parent; parent != nullptr; parent = parent->Parent) {
    place.Left += parent->Bounds.Left;
    place.Top += parent->Bounds.Top;
  }
  return place;
}

bool Win32Scene::ShownInForm(const TControl& control) {
  // One hidden ancestor is enough to hide the control, whatever its own flag says.
  for (const TControl* shown = &control; shown != nullptr; shown = shown->Parent) {
    if (!shown->Visible) return false;
  }
  return true;
}

void Win32Scene::PaintPicture(Gdiplus::Graphics& graphics, const TImage& image,
                              const TBounds& at) const {
  Gdiplus::Bitmap* bitmap = Artwork_.BitmapOf(image.Picture);
  if (bitmap == nullptr) {
    PaintStandIn(graphics, image.Picture, at);
    return;
  }
  const auto width = static_cast<INT>(bitmap->GetWidth());
  const auto height = static_cast<INT>(bitmap->GetHeight());
  INT left = at.Left, top = at.Top;
  if (image.Center) {
    // A picture larger than its place gets a negative offset, -20 for 140 in 100, so it stays
    // centred and the clip trims both sides.
    left += (at.Width - width) / 2;
    top += (at.Height - height) / 2;
  }
  // The size is given in pixels because GDI+ would otherwise scale the bitmap by the resolution
  // stored in it.
  graphics.DrawImage(bitmap, left, top, width, height);
}

void Win32Scene::Paint(Gdiplus::Graphics& graphics, const TControl* pressed,
                       const TControl* hovered, const TControl* focused) const {
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  for (const SceneItem& item : Items_) {
    if (!ShownInForm(*item.Control)) continue;
    const TBounds at = PlaceInForm(*item.Control);
    // A control draws inside its own place only, as a child window does.
    const Gdiplus::GraphicsState outer = graphics.Save();
    graphics.IntersectClip(RectOf(at));
    switch (item.Kind) {
      case ControlKind::Picture:
        PaintPicture(graphics, static_cast<const TImage&>(*item.Control), at);
        break;
      case ControlKind::Panel:
        PaintPanel(graphics, static_cast<const TPanel&>(*item.Control), at);
        break;
      case ControlKind::SmoothLabel:
        PaintSmoothLabel(graphics, static_cast<const TSmoothLabel&>(*item.Control), at);
        break;
      case ControlKind::Label:
        PaintLabel(graphics, static_cast<const TLabel&>(*item.Control), at);
        break;
      case ControlKind::GlassButton:
        // Pressed is tested first, as a button under the mouse is usually hovered too. A null
        // pointer matches no item.
        PaintGlassButton(graphics, static_cast<const TGlassButton&>(*item.Control), at,
                         item.Control == pressed   ? ButtonState::Pressed
                         : item.Control == hovered ? ButtonState::Hovered
                                                   : ButtonState::Normal);
        break;
      // Native controls are left out of the scene, though a focus mark is still tried below and
      // draws nothing for them.
      case ControlKind::Native:
        break;
    }
    if (item.Control == focused) PaintFocusMark(graphics, item, at);
    // Takes the clip off again; otherwise each control would be limited to the overlap with all
    // those before it.
    graphics.Restore(outer);
  }
}

}  // namespace hibernest
