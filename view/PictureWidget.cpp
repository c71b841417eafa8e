/*
 * Shows a pixmap and passes left clicks and key presses on to callbacks set from outside. The
 * setters store state and ask for a repaint; painting combines that state with Qt's own focus, so
 * the focus events only request another repaint.
 */
#include "view/PictureWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace hibernest {

PictureWidget::PictureWidget(QWidget* parent) : QWidget(parent) {}

void PictureWidget::SetPicture(const QPixmap& pixmap, bool center) {
  Pixmap_ = pixmap;
  Center_ = center;
  update();
}

void PictureWidget::SetFocusCues(bool shown) {
  if (shown == FocusCues_) return;
  FocusCues_ = shown;
  if (hasFocus()) update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!Pixmap_.isNull()) {
    QPoint at(0, 0);
    if (Center_) {
      at = QPoint((width() - Pixmap_.width()) / 2, (height() - Pixmap_.height()) / 2);
    }
    painter.drawPixmap(at, Pixmap_);
  }
  if (FocusCues_ && hasFocus()) {
    // Inside the raised frame of the chosen disk, in the frame's shadow colour.
    painter.setPen(QPen(QColor(112, 124, 142), 1, Qt::DotLine));
    // A one-pixel pen reaches one pixel past the rectangle's width and height, so -4 leaves the
    // same three free pixels as 3 does.
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

void PictureWidget::keyPressEvent(QKeyEvent* event) {
  if (OnKey && OnKey(event->key())) {
    event->accept();
    return;
  }
  // The base class ignores the event, which lets a key nobody took travel on to the parent.
  QWidget::keyPressEvent(event);
}

void PictureWidget::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void PictureWidget::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void PictureWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    OnClick();
  }
}

}  // namespace hibernest
