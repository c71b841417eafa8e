#include "view/PanelWidget.h"

#include <QPainter>

namespace hibernest {

PanelWidget::PanelWidget(QWidget* parent) : QWidget(parent) {}

void PanelWidget::SetBevel(TBevel bevel) {
  if (bevel == Bevel_) return;
  Bevel_ = bevel;
  update();
}

void PanelWidget::paintEvent(QPaintEvent*) {
  if (Bevel_ == TBevel::None) return;
  QPainter painter(this);
  const QRect box = rect().adjusted(0, 0, -1, -1);
  const bool raised = Bevel_ == TBevel::Raised;
  const QColor light(255, 255, 255);
  const QColor dark(112, 124, 142);
  // A raised frame lifts its content with a pale tint; then the light and
  // shadow edges of a bevel, the shadow doubled so it reads on white.
  if (raised) painter.fillRect(box.adjusted(1, 1, 0, 0), QColor(214, 228, 246, 150));
  painter.setPen(raised ? light : dark);
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  painter.setPen(raised ? dark : light);
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
  if (raised) {
    painter.setPen(QColor(dark.red(), dark.green(), dark.blue(), 90));
    painter.drawLine(box.bottomLeft() + QPoint(1, -1), box.bottomRight() + QPoint(-1, -1));
    painter.drawLine(box.topRight() + QPoint(-1, 1), box.bottomRight() + QPoint(-1, -1));
  }
}

}  // namespace hibernest
