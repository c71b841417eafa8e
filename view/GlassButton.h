#pragma once

#include <QAbstractButton>
#include <QColor>

#include "app/Controls.h"

namespace hibernest {

// A button with a glass look: a rounded body of one colour, a sheen on its
// upper half, and a caption or an arrow symbol. Space and Enter press it; with
// the focus, once the keyboard cues show, a dotted ring runs inside its edge.
class GlassButton final : public QAbstractButton {
 public:
  explicit GlassButton(QWidget* parent);

  void SetLook(const QColor& body, int cornerRadius, TButtonSymbol symbol,
               const QColor& symbolColor);
  // Whether the focus may be drawn: not before the first key press.
  void SetFocusCues(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QColor Body_{192, 192, 192};
  int CornerRadius_ = 0;
  TButtonSymbol Symbol_ = TButtonSymbol::None;
  QColor SymbolColor_{Qt::black};
  bool Hovered_ = false;
  bool FocusCues_ = false;
};

}  // namespace hibernest
