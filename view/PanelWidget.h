#pragma once

#include <QWidget>

#include "app/Controls.h"
#include "view/ScreenReader.h"

namespace hibernest {

// A panel: transparent, so the background picture shows through; only its
// outer bevel is drawn.
class PanelWidget final : public QWidget, public Described {
 public:
  explicit PanelWidget(QWidget* parent);

  void SetBevel(TBevel bevel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBevel Bevel_ = TBevel::None;
};

}  // namespace hibernest
