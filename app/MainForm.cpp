#include "app/MainForm.h"

#include "diag/DebugConsole.h"
#include "diag/Global.h"
#include "platform/Dispatcher.h"
#include "platform/ProcessEnvironment.h"

namespace hibernest {
namespace {

// The program's folder: everything up to and including the last slash, or in a
// Windows path, which holds none, the last backslash.
std::string FolderOf(const std::string& path) {
  auto last = path.find_last_of('/');
  if (last == std::string::npos) last = path.find_last_of('\\');
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace

TMainForm::TMainForm(Platform& platform) : Platform_(platform) {
  LoadFormResource();
  // The whole command line counts here, so a start by a relative program name,
  // which the single-instance check does not see, still opens the console.
  DebugMode = UpperCase(Platform_.process.CommandLine()).find("/DEBUG") != std::string::npos;
  TDebugConsole& log = TDebugConsole::GetInstance(DebugMode, &Platform_.console);

  ExePath = FolderOf(Platform_.process.ModulePath());
  log.WriteLine("ExePath=" + ExePath);
  TempDir = Platform_.process.TempPath();
  log.WriteLine("TempDir=" + TempDir);
  ContinueConstruction();
}

TMainForm::~TMainForm() { Platform_.dispatcher->Detach(); }

void TMainForm::FormCreate() {}

void TMainForm::FormClose() { Platform_.dispatcher->Detach(); }

}  // namespace hibernest
