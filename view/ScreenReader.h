#pragma once

#include <QWidget>
#include <functional>

#include "app/Controls.h"

namespace hibernest {

// A widget of ours that a screen reader reads as the model describes it: the
// disk strip, a disk picture, the status line, the notes. Widgets of Qt's own (buttons,
// the size list, the help list) have their roles already and take only a name.
class Described {
 public:
  virtual ~Described() = default;
  std::function<TAccessible()> Describe;
};

// Registers, once per process, the factory that gives a Described widget its
// accessibility interface: role, name and state from Describe.
void InstallScreenReaderFactory();

// Tells a screen reader what changed on `widget` since `before`: a new name
// (the status line's "Creating", "Done.", "Failed." is announced so), or a
// picture chosen or no longer chosen.
void AnnounceChange(QWidget* widget, const TAccessible& before, const TAccessible& now);

}  // namespace hibernest
