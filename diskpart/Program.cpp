#include "diskpart/Program.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "diskpart/Interpreter.h"
#include "diskpart/Messages.h"
#include "diskpart/ScriptParser.h"
#include "platform/InterpreterExitStatus.h"

namespace hibernest {
namespace {

constexpr const char* kPrompt = "hibernest-diskpart> ";

void Show(CommandConsole& console, const CommandWords& words) {
  if (!words.Out.empty()) console.Write(words.Out);
  if (!words.Error.empty()) console.WriteError(words.Error);
}

std::string ErrorLine(const std::string& text) {
  return std::string(kDiskPartName) + ": " + text + "\n";
}

// Reads the whole script; false (with `error`) when it cannot be read.
bool ReadScript(const std::string& path, std::string& text, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the script " + Shown(path);
    return false;
  }
  text.clear();
  char buffer[8192];
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
    if (text.size() > kLongestScript) {
      error = "the script " + Shown(path) + " is longer than 1 MB";
      return false;
    }
  }
  if (file.bad()) {
    error = "cannot read the script " + Shown(path);
    return false;
  }
  return true;
}

bool EditsTheTable(CommandKind kind) {
  switch (kind) {
    case CommandKind::CreatePrimary:
    case CommandKind::CreateLogical:
    case CommandKind::SetMbrId:
    case CommandKind::SetGptId:
    case CommandKind::DeletePartition:
      return true;
    default:
      return false;
  }
}

// Runs a whole script: nothing at all when any line is malformed, otherwise
// every command in order up to the first that fails or "exit". Table edits
// that follow one another are written as one table (a partition is created
// with the type the next line gives it, say), so that a power cut never leaves
// the disk with one of them only; what they did is shown once it is written.
int RunScript(const std::string& text, Interpreter& interpreter, CommandConsole& console) {
  const ParsedScript script = ParseScript(text);
  if (!script.Ok()) {
    console.WriteError(DescribeSyntaxError(*script.Error));
    console.WriteError(ErrorLine("nothing was run"));
    return InterpreterSyntaxError;
  }
  const std::vector<Command>& commands = script.Commands;
  std::vector<CommandWords> unwritten;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const bool withNext = i + 1 < commands.size() && EditsTheTable(commands[i].Kind) &&
                          EditsTheTable(commands[i + 1].Kind);
    const CommandResult result = interpreter.Run(commands[i], withNext);
    CommandWords words =
        Describe(commands[i], result, interpreter.SelectedDisk(), interpreter.SelectedPartition());
    if (withNext && result.Ok()) {
      unwritten.push_back(std::move(words));
      continue;
    }
    if (result.Ok()) {
      for (const CommandWords& earlier : unwritten) Show(console, earlier);
    }
    unwritten.clear();
    Show(console, words);
    if (!result.Ok()) return static_cast<int>(result.Status);
    if (interpreter.Exited()) break;
  }
  return InterpreterSuccess;
}

// A person at a terminal: one command at a time; a failure is shown and the
// session goes on. The status is that of the first command that failed.
int RunTerminal(Interpreter& interpreter, CommandConsole& console) {
  int status = InterpreterSuccess;
  int lineNumber = 0;
  while (!interpreter.Exited()) {
    console.Write(kPrompt);
    const std::optional<std::string> line = console.ReadLine();
    if (!line) {
      console.Write("\n");
      break;
    }
    const ParsedLine parsed = ParseLine(*line, ++lineNumber);
    if (parsed.Error) {
      console.WriteError(DescribeSyntaxError(*parsed.Error));
      if (status == InterpreterSuccess) status = InterpreterSyntaxError;
      continue;
    }
    if (!parsed.Parsed) continue;
    const CommandResult result = interpreter.Run(*parsed.Parsed);
    Show(console, Describe(*parsed.Parsed, result, interpreter.SelectedDisk(),
                           interpreter.SelectedPartition()));
    if (!result.Ok() && status == InterpreterSuccess) status = static_cast<int>(result.Status);
  }
  return status;
}

constexpr const char* kValueOptions[] = {"--backup-dir", "--expect-disk", "--expect-partition"};

// The option an argument names, in the form "--name VALUE" or "--name=VALUE".
std::optional<std::string> OptionName(const std::string& argument) {
  for (const char* name : kValueOptions) {
    const std::string option = name;
    if (argument == option || argument.rfind(option + "=", 0) == 0) return option;
  }
  return std::nullopt;
}

// The value of the option at `rest[i]`, which moves past it; nothing when it is missing or empty.
std::optional<std::string> OptionValue(const std::vector<std::string>& rest, std::size_t& i) {
  const std::string& argument = rest[i];
  const std::size_t equals = argument.find('=');
  std::string value;
  if (equals != std::string::npos) {
    value = argument.substr(equals + 1);
  } else if (i + 1 < rest.size()) {
    value = rest[++i];
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// Records one option's value; false when the value is malformed.
bool TakeOption(const std::string& name, const std::string& value, ProgramOptions& options) {
  if (name == "--backup-dir") {
    options.BackupFolder = value;
  } else if (name == "--expect-disk") {
    const std::optional<ScannedDisk> disk = ScannedDisk::Parse(value);
    if (!disk) return false;
    options.Expected.Disks.push_back(*disk);
  } else {
    const std::optional<ScannedPartition> partition = ScannedPartition::Parse(value);
    if (!partition) return false;
    options.Expected.Partitions.push_back(*partition);
  }
  return true;
}

}  // namespace

ProgramOptions ProgramOptions::Parse(const std::vector<std::string>& arguments,
                                     const std::string& backupFromEnvironment) {
  ProgramOptions options;
  if (!backupFromEnvironment.empty()) options.BackupFolder = backupFromEnvironment;
  const DriveOptions drives = DriveOptions::Parse(arguments);
  if (!drives.Ok()) {
    options.Error = drives.Error;
    return options;
  }
  options.Drives = drives.Drives;
  const std::vector<std::string>& rest = drives.Remaining;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& argument = rest[i];
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      options.Help = true;
    } else if (argument == "/S" || argument == "/s") {
      if (i + 1 >= rest.size() || rest[i + 1].empty()) {
        options.Error = argument + " needs the path of a script";
        return options;
      }
      if (options.ScriptPath) {
        options.Error = "only one script can be run";
        return options;
      }
      options.ScriptPath = rest[++i];
    } else if (const auto name = OptionName(argument)) {
      const std::optional<std::string> value = OptionValue(rest, i);
      if (!value) {
        options.Error = *name + " needs a value; see --help";
        return options;
      }
      if (!TakeOption(*name, *value, options)) {
        options.Error =
            "the value \"" + Shown(*value) + "\" of " + *name + " is not valid; see --help";
        return options;
      }
    } else {
      options.Error = "unknown argument \"" + Shown(argument) + "\"; see --help";
      return options;
    }
  }
  return options;
}

int RunDiskPart(const ProgramOptions& options, PartitionTables& tables, FileSystems& fileSystems,
                CommandConsole& console) {
  if (!options.Error.empty()) {
    console.WriteError(ErrorLine(options.Error));
    return InterpreterSyntaxError;
  }
  if (options.Help) {
    console.Write(HelpText());
    return InterpreterSuccess;
  }
  Interpreter interpreter(tables, fileSystems, options.Expected);
  std::string text;
  if (options.ScriptPath) {
    std::string error;
    if (!ReadScript(*options.ScriptPath, text, error)) {
      console.WriteError(ErrorLine(error));
      return InterpreterOtherFailure;
    }
    return RunScript(text, interpreter, console);
  }
  if (console.InputIsTerminal()) return RunTerminal(interpreter, console);
  while (const std::optional<std::string> line = console.ReadLine()) {
    text += *line;
    text += '\n';
    if (text.size() > kLongestScript) {
      console.WriteError(ErrorLine("the commands on standard input are longer than 1 MB"));
      return InterpreterOtherFailure;
    }
  }
  return RunScript(text, interpreter, console);
}

}  // namespace hibernest
