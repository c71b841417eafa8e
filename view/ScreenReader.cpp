/*
 * Gives widgets that carry a Describe function an accessibility interface that answers from it. Qt
 * asks the registered factory for an interface, and name and selection are then read from Describe
 * at each query. Changes are not noticed here: a caller passes the old and new descriptions to
 * AnnounceChange, which raises the events.
 */
#include "view/ScreenReader.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace hibernest {
namespace {

QAccessible::Role QtRole(TRole role) {
  switch (role) {
    case TRole::List:
    case TRole::HelpText:
      return QAccessible::List;
    case TRole::ListItem:
      return QAccessible::ListItem;
    case TRole::Button:
      return QAccessible::Button;
    case TRole::StatusLine:
      return QAccessible::StatusBar;
    case TRole::Text:
      return QAccessible::StaticText;
    case TRole::ComboBox:
      return QAccessible::ComboBox;
    case TRole::Alert:
      return QAccessible::AlertMessage;
    case TRole::None:
      break;
  }
  return QAccessible::Client;
}

class ModelAccessible final : public QAccessibleWidget {
 public:
  // The role is read once, at construction; a later change of role in the description does not
  // reach it.
  ModelAccessible(QWidget* widget, const Described& described)
      : QAccessibleWidget(widget, QtRole(described.Describe().Role)), Described_(described) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return QString::fromStdString(Described_.Describe().Name);
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const TAccessible now = Described_.Describe();
    if (now.Role == TRole::ListItem) {
      state.selectable = true;
      state.selected = now.Selected;
    }
    return state;
  }

 private:
  const Described& Described_;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // A cross-cast: Described is no QObject, so only the object's dynamic type shows whether it has
  // both bases.
  const auto* described = dynamic_cast<const Described*>(object);
  // Calling an empty Describe would throw, so it is tested first. Null leaves the object to Qt's
  // other factories.
  if (widget == nullptr || described == nullptr || !described->Describe) return nullptr;
  if (described->Describe().Role == TRole::None) return nullptr;
  return new ModelAccessible(widget, *described);
}

}  // namespace

void InstallScreenReaderFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)installed;
}

void AnnounceChange(QWidget* widget, const TAccessible& before, const TAccessible& now) {
  if (now.Name != before.Name) {
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
  }
  if (now.Selected != before.Selected) {
    // In this event the state marks which flags changed, not their new values, so selected is set
    // for a deselection too.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent selected(widget, changed);
    QAccessible::updateAccessibility(&selected);
  }
}

}  // namespace hibernest
