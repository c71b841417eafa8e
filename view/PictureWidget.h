#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "app/Controls.h"

namespace hibernest {

// A picture, at the top left or centred; a click inside it calls OnClick.
class PictureWidget final : public QWidget {
 public:
  explicit PictureWidget(QWidget* parent);

  void SetPicture(const QPixmap& pixmap, bool center);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap Pixmap_;
  bool Center_ = false;
};

}  // namespace hibernest
