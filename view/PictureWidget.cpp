#include "view/PictureWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace hibernest {

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {}

void PictureWidget::SetPicture(const QPixmap& pixmap, bool center) {
  Pixmap_ = pixmap;
  Center_ = center;
  update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  if (Pixmap_.isNull()) return;
  QPainter painter(this);
  QPoint at(0, 0);
  if (Center_) {
    at = QPoint((width() - Pixmap_.width()) / 2, (height() - Pixmap_.height()) / 2);
  }
  painter.drawPixmap(at, Pixmap_);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    OnClick();
  }
}

}  // namespace hibernest
