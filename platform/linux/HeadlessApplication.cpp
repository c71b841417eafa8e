/*
 * Runs the main form with no window and turns the first SIGINT or SIGTERM into an orderly
 * FormClose.
 */
#include "platform/linux/HeadlessApplication.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include "app/MainForm.h"

namespace hibernest {

void HeadlessApplication::RunMainWindow() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before the form exists, so threads started later inherit the mask and an early signal
  // stays pending for sigwait.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto form = std::make_unique<TMainForm>(Platform_);
  form->FormCreate();
  int received = 0;
  sigwait(&stopSignals, &received);
  form->FormClose();
}

void HeadlessApplication::ShowException(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Title_.empty() ? "Hibernest" : Title_.c_str(), message.c_str());
}

}  // namespace hibernest
