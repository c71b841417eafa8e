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

const char* DriveOption(const ListedDrive& drive) {
  return drive.Removable ? "--removable-disk" : "--disk";
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Why a run failed, in the interpreter's words: its lines that begin with `prefix`, or,
// when it marks none, its last paragraph (the system's diskpart ends with its error text).
std::vector<std::string> ErrorLinesOf(const std::vector<std::string>& lines,
                                      const std::string& prefix) {
  std::vector<std::string> found;
  if (!prefix.empty()) {
    for (const auto& line : lines) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }
  auto end = lines.end();
  while (end != lines.begin() && Blank(*(end - 1))) --end;
  auto begin = end;
  while (begin != lines.begin() && !Blank(*(begin - 1))) --begin;
  return {begin, end};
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
  StepErrors_.clear();
  if (!saved.Written()) {
    log.WriteLine("Script not saved: " + saved.Failure);
    StepFailed({"hibernest: the script could not be saved: " + saved.Failure});
  } else if (const auto commandLine = DiskPartCommandLine()) {
    RunDiskPart(*commandLine);
  } else {
    log.WriteLine("No command line for the interpreter: a path holds a double quote");
    StepFailed({"hibernest: no command line for the interpreter: a path holds a double quote"});
  }
  // Emptied also when nothing runs, so the next script starts clean.
  ScriptLines.clear();
  ScriptDisk_.reset();
  ScriptPartition_.reset();
}

std::optional<std::string> TMainForm::DiskPartCommandLine() {
  // On 2 and 3 a native launcher hands the interpreter's command to the
  // command processor, a shell that gets its words quoted its own way.
  const bool throughLauncher = PlatformCode == 2 || PlatformCode == 3;
  const InterpreterProgram interpreter = Platform_.scripts.Interpreter(
      ExePath, throughLauncher ? InterpreterStart::ThroughLauncher : InterpreterStart::Direct);
  std::vector<std::string> arguments = {"/S", ScriptPath};
  if (interpreter.TakesDriveArguments) {
    for (const auto& drive : ListedDrives) {
      arguments.insert(arguments.end(), {DriveOption(drive), drive.Path});
    }
    for (auto& argument : ScriptCheckArguments()) arguments.push_back(std::move(argument));
  }
  if (throughLauncher) {
    std::vector<std::string> words = {interpreter.Path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const auto command = Platform_.scripts.ProcessorCommand(words);
    const auto launcher = QuoteProgram(Platform_.scripts.LauncherPath(ExePath));
    if (!command || !launcher) return std::nullopt;
    return *launcher + " " + QuoteArgument(*command);
  }
  auto commandLine = QuoteProgram(interpreter.Path);
  if (!commandLine) return std::nullopt;
  for (const auto& argument : arguments) {
    *commandLine += " " + (IsSwitch(argument) ? argument : QuoteArgument(argument));
  }
  return commandLine;
}

void TMainForm::RunDiskPart(const std::string& commandLine) {
  auto runner = TExecuteProgram::Create(true, &ConsoleRichEdit, &ErrorCode, Platform_.children,
                                        Platform_.dispatcher);
  runner->OnTerminate = [this](TExecuteProgram& sender) { DiskPartTerminated(sender); };
  runner->OnOutput = [this](std::string_view piece) { DiskPartSaid(piece); };
  runner->SetCommand(commandLine, 0);
  RunOutputLine_.clear();
  RunLines_.clear();
  StepErrors_.clear();
  RunErrorLinePrefix_ =
      Platform_.scripts.Interpreter(ExePath, InterpreterStart::Direct).ErrorLinePrefix;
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
    if (!RunOutputLine_.empty() && RunOutputLine_.back() == '\r') RunOutputLine_.pop_back();
    RunLines_.push_back(RunOutputLine_);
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
    StepFailed({"hibernest: the interpreter could not be started: " + sender.StartFailure()});
  } else if (ErrorCode != 0) {
    StepFailed(ErrorLinesOf(RunLines_, RunErrorLinePrefix_));
  }
  char code[9];
  std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(ErrorCode));
  log.WriteLine(std::string("Error Code: ") + code);
}

void TMainForm::StepFailed(std::vector<std::string> why) {
  if (why.empty()) {
    char code[9];
    std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(ErrorCode));
    why.push_back(std::string("hibernest: the interpreter ended with exit code ") + code +
                  " and gave no reason");
  }
  StepErrors_ = why;
  WorkflowErrors_.insert(WorkflowErrors_.end(), why.begin(), why.end());
}

}  // namespace hibernest
