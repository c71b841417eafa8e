#include "view/QtPrompt.h"

#include <QMessageBox>

namespace hibernest {

PromptAnswer QtPrompt::AskYesNoWarning(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

// Shown without a loop of its own: the window's loop runs on. The box keeps no program
// alive: when the main window closes (or a stop signal closes it), the program ends.
void QtPrompt::Tell(const std::string& title, const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(title),
                              QString::fromStdString(text), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAttribute(Qt::WA_QuitOnClose, false);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
}

}  // namespace hibernest
