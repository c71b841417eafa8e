#pragma once

#include <QLabel>

#include "view/ScreenReader.h"

namespace hibernest {

// A plain label that a screen reader reads as the model describes it: the
// notes that come and go with the model's state.
class PlainLabel final : public QLabel, public Described {
 public:
  using QLabel::QLabel;
};

}  // namespace hibernest
