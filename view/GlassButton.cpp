/*
 * Paints a push button by hand, in layers from back to front: shaded body, sheen, outline, focus
 * ring, then an arrow or the caption. The setters and the hover handlers only store state and ask
 * for a repaint; paintEvent turns that state into a picture. Pressing, focus and the clicked
 * signal come from QAbstractButton, to which the key handler adds Enter.
 */
#include "view/GlassButton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace hibernest {

GlassButton::GlassButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
}

void GlassButton::SetLook(const QColor& body, int cornerRadius, TButtonSymbol symbol,
                          const QColor& symbolColor) {
  Body_ = body;
  CornerRadius_ = cornerRadius;
  Symbol_ = symbol;
  SymbolColor_ = symbolColor;
  update();
}

void GlassButton::SetFocusCues(bool shown) {
  if (shown == FocusCues_) return;
  FocusCues_ = shown;
  // Without the focus no ring is drawn either way, so a repaint would change nothing.
  if (hasFocus()) update();
}

void GlassButton::keyPressEvent(QKeyEvent* event) {
  // Space is the button's own key; Enter presses the focused button as well.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Holding Enter down clicks once; the repeats are still accepted, so they do not travel on to
    // the parent.
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void GlassButton::enterEvent(QEnterEvent* event) {
  Hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent* event) {
  Hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void GlassButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, the one-pixel outline covers whole pixels: a width of 100 gives edges at
  // 0.5 and 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath body;
  body.addRoundedRect(box, CornerRadius_, CornerRadius_);

  QColor base = Body_;
  // The order decides: a button pressed by the mouse is usually hovered too, and must look
  // pressed.
  if (!isEnabled()) {
    base = base.lighter(112);
  } else if (isDown()) {
    base = base.darker(115);
  } else if (Hovered_) {
    base = base.lighter(108);
  }
  QLinearGradient fill(0, box.top(), 0, box.bottom());
  fill.setColorAt(0.0, base.lighter(125));
  // Two stops this close make a hard edge across the middle instead of a soft blend.
  fill.setColorAt(0.49, base.lighter(108));
  fill.setColorAt(0.5, base.darker(106));
  fill.setColorAt(1.0, base.lighter(102));
  painter.fillPath(body, fill);

  // The sheen: a pale band over the upper half.
  QPainterPath sheen;
  const QRectF upper(box.left() + 1.5, box.top() + 1.5, box.width() - 3, box.height() / 2 - 1.5);
  // Square corners have radius 0, which must not become -1.
  sheen.addRoundedRect(upper, qMax(0, CornerRadius_ - 1), qMax(0, CornerRadius_ - 1));
  QLinearGradient shine(0, upper.top(), 0, upper.bottom());
  shine.setColorAt(0, QColor(255, 255, 255, isEnabled() ? 170 : 110));
  shine.setColorAt(1, QColor(255, 255, 255, 30));
  painter.fillPath(sheen, shine);

  painter.setPen(QPen(base.darker(isEnabled() ? 150 : 125), 1));
  painter.drawPath(body);

  if (FocusCues_ && hasFocus()) {
    const qreal inset = Symbol_ == TButtonSymbol::None ? 3 : 2;
    QPainterPath ring;
    ring.addRoundedRect(box.adjusted(inset, inset, -inset, -inset), qMax(0, CornerRadius_ - 2),
                        qMax(0, CornerRadius_ - 2));
    painter.setPen(
        QPen(Symbol_ == TButtonSymbol::None ? palette().color(QPalette::ButtonText) : SymbolColor_,
             1, Qt::DotLine));
    painter.drawPath(ring);
  }

  const QColor ink = isEnabled() ? SymbolColor_ : QColor(150, 150, 150);
  if (Symbol_ != TButtonSymbol::None) {
    const QPointF c = box.center();
    // A 41 x 21 button has a box of 40 x 20, so half is 5: the tip lies 5 from the centre, the
    // base 3.5 on the other side.
    const qreal half = qMin(box.width(), box.height()) * 0.25;
    QPolygonF arrow;
    if (Symbol_ == TButtonSymbol::ArrowLeft) {
      arrow << QPointF(c.x() - half, c.y()) << QPointF(c.x() + half * 0.7, c.y() - half)
            << QPointF(c.x() + half * 0.7, c.y() + half);
    } else {
      arrow << QPointF(c.x() + half, c.y()) << QPointF(c.x() - half * 0.7, c.y() - half)
            << QPointF(c.x() - half * 0.7, c.y() + half);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPolygon(arrow);
    // An arrow replaces the caption, so text() is not drawn.
    return;
  }
  painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(140, 140, 140));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace hibernest
