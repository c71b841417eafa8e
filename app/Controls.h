#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hibernest {

// The controls of the main window as data. The model changes them; the view
// draws them and follows their changes.

// Colours as Windows colour values, 0x00BBGGRR; a set top bit names a colour of
// the system's scheme instead.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWindowText = 0x80000008;  // the scheme's text colour

// A font. Height is negative for a size in pixels (-19: 19 px high), as form
// resources store it.
struct TFont {
  std::string Name = "Tahoma";
  std::int32_t Height = -11;
  TColor Color = clWindowText;
  bool Bold = false;
};

// Place and size in pixels, relative to the parent's client area.
struct TBounds {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// What every control has. Parent is null for a control that sits directly in
// the window's client area.
struct TControl {
  std::string Name;
  TControl* Parent = nullptr;
  TBounds Bounds;
  bool Visible = true;
  bool Enabled = true;
  std::int32_t Tag = 0;
};

// The edge of a panel.
enum class TBevel { None, Raised, Lowered };

// A container; only its outer bevel is drawn.
struct TPanel : TControl {
  TBevel BevelOuter = TBevel::None;
};

// The pictures of the window, made for this program.
enum class TPicture { None, Background, Illustration, Disk };

// A picture; Center puts it in the middle of the control instead of the top left.
struct TImage : TControl {
  TPicture Picture = TPicture::None;
  bool Center = false;
  std::string Hint;        // shown when the mouse rests on the picture; may hold several lines
  std::string SpokenName;  // what a screen reader says for the picture; the hint is for the eye
  bool ShowHint = false;
  std::function<void()> OnClick;

  void Click() {
    if (Enabled && Visible && OnClick) OnClick();
  }
};

// Where a label draws its caption.
enum class TCaptionPlace { TopLeft, BottomLeft, Center };

// A plain label.
struct TLabel : TControl {
  std::string Caption;
  TFont Font;
};

// A label whose caption is filled with a vertical gradient, top colour to bottom colour.
struct TSmoothLabel : TControl {
  std::string Caption;
  TFont Font;
  TColor GradientTop = clBlack;
  TColor GradientBottom = clBlack;
  TCaptionPlace Place = TCaptionPlace::TopLeft;
};

// A symbol drawn on a button instead of a caption.
enum class TButtonSymbol { None, ArrowLeft, ArrowRight };

// A button with a glass look: a rounded body of one colour with a sheen.
struct TGlassButton : TControl {
  std::string Caption;
  TFont Font;
  TColor Color = clSilver;
  std::int32_t CornerRadius = 0;
  TButtonSymbol Symbol = TButtonSymbol::None;
  TColor SymbolColor = clBlack;
  std::function<void()> OnClick;

  void Click() {
    if (Enabled && Visible && OnClick) OnClick();
  }
};

// One entry of a combo box; the Tag carries the value the entry stands for.
struct TComboItem {
  std::string Caption;
  std::int32_t Tag = 0;
  TFont Font;
};

// A drop-down list to pick one entry from; ItemIndex -1 means none is picked.
struct TSmoothComboBox : TControl {
  std::vector<TComboItem> Items;
  std::int32_t ItemIndex = -1;
  std::int32_t ItemHeight = 0;
  std::int32_t DropDownWidth = 0;
  std::int32_t DropDownHeight = 0;
  TFont Font;
  std::function<void()> OnChange;

  // The user picks entry `index`.
  void Choose(std::int32_t index) {
    if (!Enabled || !Visible) return;
    ItemIndex = index;
    if (OnChange) OnChange();
  }
};

// One line of a list box with its own style.
struct TListItem {
  std::string Caption;
  TFont Font;
};

// A list of lines to read, not to pick from.
struct TSmoothListBox : TControl {
  std::vector<TListItem> Items;
  std::int32_t ItemHeight = 0;
  bool ScrollIndicatorAlways = false;  // the scroll bar shows also when everything fits
};

// A multi-line text control that text is appended to. The text is kept in the
// pieces it came in, so appending never copies what is there already.
class TRichEdit : public TControl {
 public:
  bool VerticalScrollBar = false;
  // Called after each Append with the appended text, so a view can add it to
  // what it shows. The text comes as it was written: a character of several
  // bytes may be split between two calls.
  std::function<void(std::string_view appended)> OnAppend;

  // Adds `text` at the end.
  void Append(std::string text) {
    if (text.empty()) return;
    Length_ += text.size();
    Pieces_.push_back(std::move(text));
    if (OnAppend) OnAppend(Pieces_.back());
  }
  // The whole text.
  std::string Text() const {
    std::string text;
    text.reserve(Length_);
    for (const auto& piece : Pieces_) text += piece;
    return text;
  }
  std::size_t Length() const { return Length_; }
  void Clear() {
    Pieces_.clear();
    Length_ = 0;
  }

 private:
  std::vector<std::string> Pieces_;
  std::size_t Length_ = 0;
};

// A timer: while Enabled, a view calls Fire every Interval milliseconds; tests
// call it directly.
struct TTimer {
  std::string Name;
  bool Enabled = false;
  std::uint32_t Interval = 1000;
  std::function<void()> OnTimer;

  void Fire() {
    if (Enabled && OnTimer) OnTimer();
  }
};

// What a control is to a screen reader. The views map each role to their
// platform's own: a list of disks with one item per picture, push buttons, the
// status line whose changes are announced, the size list, the help text, and
// an alert: a warning that comes and goes with the model's state, announced
// as the status line is.
enum class TRole { None, List, ListItem, Button, StatusLine, Text, ComboBox, HelpText, Alert };

// Role, name and state of a control, as a screen reader reads them.
struct TAccessible {
  TRole Role = TRole::None;
  std::string Name;
  bool Selected = false;  // a list item that is the current choice
};

// The window itself: title, client size, frame and default font.
struct TFormFrame {
  std::string Caption;
  std::int32_t ClientWidth = 0;
  std::int32_t ClientHeight = 0;
  bool Sizeable = true;
  bool MinimizeButton = true;
  bool MaximizeButton = true;
  bool ScreenCenter = false;  // placed at the centre of the screen when first shown
  TFont Font;
};

}  // namespace hibernest
