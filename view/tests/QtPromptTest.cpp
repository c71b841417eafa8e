// The restart question is a modal Yes/No warning box with the given title and
// text, and only Yes counts as Yes. Proved on the offscreen display by
// answering the open box from a timer, as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "view/QtPrompt.h"

namespace hibernest {
namespace {

struct Seen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;
  bool hasYesAndNo = false;
};

// Answers the next modal box by pressing `button` (or closing it), noting what it showed.
void AnswerNextBox(Seen& seen, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->icon(), box->isModal(),
            box->button(QMessageBox::Yes) != nullptr && box->button(QMessageBox::No) != nullptr};
    if (button == QMessageBox::NoButton) {
      box->reject();
    } else {
      box->button(button)->click();
    }
  });
}

TEST(QtPromptTest, AsksAModalWarningAndReportsTheAnswer) {
  const struct {
    QMessageBox::StandardButton press;
    PromptAnswer answer;
  } cases[] = {{QMessageBox::Yes, PromptAnswer::Yes},
               {QMessageBox::No, PromptAnswer::No},
               {QMessageBox::NoButton, PromptAnswer::No}};  // closed without a choice
  QtPrompt prompt;
  for (const auto& c : cases) {
    Seen seen;
    AnswerNextBox(seen, c.press);
    EXPECT_EQ(prompt.AskYesNoWarning("Reboot", "Restart now?"), c.answer);
    EXPECT_EQ(seen.title, "Reboot");
    EXPECT_EQ(seen.text, "Restart now?");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.hasYesAndNo);
  }
}

TEST(QtPromptTest, TellsNewsInAModalInformationBoxWithoutHoldingTheCallerUp) {
  QtPrompt prompt;
  prompt.Tell("A change was cut off", "The last Create on Disk 0 was cut off.");
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "A change was cut off");
  EXPECT_EQ(box->text(), "The last Create on Disk 0 was cut off.");
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose));  // it keeps no program alive
  ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
  const QPointer<QMessageBox> shown(box);
  box->button(QMessageBox::Ok)->click();
  // Closed, it goes away by itself: nothing of it is left behind.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(shown.isNull());
}

}  // namespace
}  // namespace hibernest
