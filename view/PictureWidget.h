#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "app/Controls.h"
#include "view/ScreenReader.h"

namespace hibernest {

// A picture, at the top left or centred; a click inside it calls OnClick, a
// key OnKey. With the focus, and once the keyboard cues show, it draws a
// dotted focus frame inside its edge.
class PictureWidget final : public QWidget, public Described {
 public:
  explicit PictureWidget(QWidget* parent);

  void SetPicture(const QPixmap& pixmap, bool center);
  // Whether the focus may be drawn: not before the first key press.
  void SetFocusCues(bool shown);

  std::function<void()> OnClick;
  // Returns true when it took the key.
  std::function<bool(int key)> OnKey;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPixmap Pixmap_;
  bool Center_ = false;
  bool FocusCues_ = false;
};

}  // namespace hibernest
