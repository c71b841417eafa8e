#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/Controls.h"
#include "view/ScreenReader.h"

namespace hibernest {

// A label whose caption is filled with a vertical gradient and drawn smooth.
class SmoothLabel final : public QWidget, public Described {
 public:
  explicit SmoothLabel(QWidget* parent);

  void SetCaption(const QString& caption);
  void SetGradient(const QColor& top, const QColor& bottom);
  void SetPlace(TCaptionPlace place);
  const QString& Caption() const { return Caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString Caption_;
  QColor Top_;
  QColor Bottom_;
  TCaptionPlace Place_ = TCaptionPlace::TopLeft;
};

}  // namespace hibernest
