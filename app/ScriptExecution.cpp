// The main window's script execution: save the script, choose how the
// interpreter is started, run it in the background and record its end.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/MainForm.h"
#include "diag/DebugConsole.h"
#include "exec/CommandLine.h"
#include "exec/ExecuteProgram.h"
#include "platform/InterpreterExitStatus.h"
#include "platform/InterpreterProgress.h"
#include "platform/ScriptFiles.h"

namespace hibernest {
namespace {

std::string WithDelimiter(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

const char* DriveOption(const ListedDrive& drive) {
  return drive.Removable ? " --removable-disk " : " --disk ";
}

}  // namespace

void TMainForm::CallDiskPart() {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  log.WriteLine("CallDiskPart");
  std::string script;
  for (const auto& line : ScriptLines) {
    log.WriteLine(line);
    script += line;
    script += "\r\n";
  }
  const ScriptWrite saved =
      ScriptPath.empty() ? ScriptWrite{"no private folder for scripts could be made in " + TempDir}
                         : Platform_.scripts.WriteScript(ScriptPath, script);
  if (!saved.Written()) {
    log.WriteLine("Script not saved: " + saved.Failure);
  } else if (const auto commandLine = DiskPartCommandLine()) {
    RunDiskPart(*commandLine);
  } else {
    log.WriteLine("No command line for the interpreter: a path holds a double quote");
  }
  // Emptied also when nothing runs, so the next script starts clean.
  ScriptLines.clear();
  ScriptDisk_.reset();
  ScriptPartition_.reset();
}

std::optional<std::string> TMainForm::DiskPartCommandLine() {
  const std::string interpreter =
      Platform_.scripts.FindProgram(kDiskPartProgram, ExePath).value_or(kDiskPartProgram);
  if (PlatformCode == 2 || PlatformCode == 3) {
    // The launcher hands its one argument to the command processor, a shell:
    // the words in it are quoted for the shell.
    std::string command = QuoteForShell(interpreter) + " /S " + QuoteForShell(ScriptPath);
    for (const auto& drive : ListedDrives) {
      command += DriveOption(drive) + QuoteForShell(drive.Path);
    }
    for (const auto& argument : ScriptCheckArguments()) command += " " + QuoteForShell(argument);
    const auto launcher = QuoteProgram(WithDelimiter(ExePath) + kLauncherProgram);
    if (!launcher) return std::nullopt;
    return *launcher + " " + QuoteArgument(command);
  }
  const auto program = QuoteProgram(interpreter);
  if (!program) return std::nullopt;
  std::string commandLine = *program + " /S " + QuoteArgument(ScriptPath);
  for (const auto& drive : ListedDrives) {
    commandLine += DriveOption(drive) + QuoteArgument(drive.Path);
  }
  for (const auto& argument : ScriptCheckArguments()) commandLine += " " + QuoteArgument(argument);
  return commandLine;
}

void TMainForm::RunDiskPart(const std::string& commandLine) {
  auto runner = TExecuteProgram::Create(true, &ConsoleRichEdit, &ErrorCode, Platform_.children,
                                        Platform_.dispatcher);
  runner->OnTerminate = [this](TExecuteProgram& sender) { DiskPartTerminated(sender); };
  runner->OnOutput = [this](std::string_view piece) { DiskPartSaid(piece); };
  runner->SetCommand(commandLine, 0);
  RunOutputLine_.clear();
  ExecuteStatus = 1;
  runner->Start();  // the run owns itself from here on
}

void TMainForm::DiskPartSaid(std::string_view piece) {
  // What the interpreter says of this run (what runs and how far it got, what
  // it did, where it saved the table, why it failed) goes to the log as well
  // as to the hidden control, line by line as it comes.
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  for (std::size_t start = 0; start < piece.size();) {
    const std::size_t end = std::min(piece.find('\n', start), piece.size());
    RunOutputLine_.append(piece.substr(start, end - start));
    if (end == piece.size()) break;
    log.WriteLine(RunOutputLine_);
    if (OnProgress && RunOutputLine_.starts_with(kInterpreterProgressPrefix)) {
      OnProgress(RunOutputLine_);
    }
    RunOutputLine_.clear();
    start = end + 1;
  }
}

void TMainForm::DiskPartTerminated(TExecuteProgram& sender) {
  TDebugConsole& log = TDebugConsole::GetInstance(false);
  ExecuteStatus = 2;
  // A last line without its line end.
  if (!RunOutputLine_.empty()) DiskPartSaid("\n");
  // The exit code is left as it was when nothing ran; a step that never ran
  // must not pass for one that succeeded.
  if (!sender.StartFailure().empty()) {
    log.WriteLine("The interpreter could not be started: " + sender.StartFailure());
    ErrorCode = kInterpreterNotStarted;
  }
  char code[9];
  std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(ErrorCode));
  log.WriteLine(std::string("Error Code: ") + code);
}

}  // namespace hibernest
