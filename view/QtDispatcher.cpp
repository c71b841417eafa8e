#include "view/QtDispatcher.h"

#include <QMetaObject>
#include <QObject>

namespace hibernest {

QtDispatcher::QtDispatcher()
    : DispatchQueue([this] {
        QMetaObject::invokeMethod(
            Receiver_.get(), [this] { RunPending(); }, Qt::QueuedConnection);
      }),
      Receiver_(std::make_unique<QObject>()) {}

// Detached first, so no worker wakes a receiver that is gone.
QtDispatcher::~QtDispatcher() { Detach(); }

}  // namespace hibernest
