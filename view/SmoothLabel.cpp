/*
 * Draws one line of text filled with a vertical colour gradient. The setters keep caption, colours
 * and placement and request a repaint; caption and colours skip it when nothing changed. The text
 * is measured anew at each paint, so a resize needs no extra step.
 */
#include "view/SmoothLabel.h"

#include <QLinearGradient>
#include <QPainter>

namespace hibernest {

SmoothLabel::SmoothLabel(QWidget* parent) : QWidget(parent) {}

void SmoothLabel::SetCaption(const QString& caption) {
  if (caption == Caption_) return;
  Caption_ = caption;
  update();
}

void SmoothLabel::SetGradient(const QColor& top, const QColor& bottom) {
  if (top == Top_ && bottom == Bottom_) return;
  Top_ = top;
  Bottom_ = bottom;
  update();
}

void SmoothLabel::SetPlace(TCaptionPlace place) {
  Place_ = place;
  update();
}

void SmoothLabel::paintEvent(QPaintEvent*) {
  if (Caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  int flags = Qt::TextSingleLine;
  switch (Place_) {
    case TCaptionPlace::TopLeft:
      flags |= Qt::AlignLeft | Qt::AlignTop;
      break;
    case TCaptionPlace::BottomLeft:
      flags |= Qt::AlignLeft | Qt::AlignBottom;
      break;
    case TCaptionPlace::Center:
      flags |= Qt::AlignCenter;
      break;
  }
  // Measured with the same flags as the drawing below, so it gives the text's real position: a
  // 20-pixel line at the bottom of a 50-pixel label spans 30 to 49.
  const QRect text = painter.boundingRect(rect(), flags, Caption_);
  // The gradient spans the caption's own height, so every placement shows all of it.
  QLinearGradient fill(0, text.top(), 0, text.bottom());
  fill.setColorAt(0, Top_);
  fill.setColorAt(1, Bottom_);
  painter.setPen(QPen(QBrush(fill), 1));
  painter.drawText(rect(), flags, Caption_);
}

}  // namespace hibernest
