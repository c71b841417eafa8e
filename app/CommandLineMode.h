#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "disk/DriveOptions.h"
#include "platform/Prompt.h"
#include "platform/RapidStartWakeup.h"

namespace hibernest {

class DispatchQueue;
struct Platform;

// What a start without the window is asked to do.
struct CommandLineRequest {
  // Wakeup: only the Rapid Start settings, from --rapid-start-timer and
  // --rapid-start-low-battery without another action.
  enum class Action { Window, List, Create, Delete, Check, Ensure, Wakeup, Help };
  Action What = Action::Window;
  bool Json = false;
  std::optional<std::uint32_t> SizeInMB;
  std::optional<std::int32_t> DiskIndex;
  WakeupChange Wakeup;  // the Rapid Start settings asked for, alone or with --ensure
  std::string Error;    // a usage error; set means exit status 2
};

// Reads the actions and their options from the arguments that the drive and
// SMBIOS options left; /DEBUG, --smbios and its value are passed over.
CommandLineRequest ParseCommandLineRequest(const std::vector<std::string>& arguments);

// The usage text of --help.
std::string CommandLineUsage();

// The restart question of a start without the window: says that a restart is
// needed and answers No; the machine is never restarted from here.
class CommandLinePrompt final : public Prompt {
 public:
  explicit CommandLinePrompt(std::ostream& out) : Out_(out) {}
  PromptAnswer AskYesNoWarning(const std::string& title, const std::string& text) override;
  // The command line says its news itself, where it belongs: nothing here.
  void Tell(const std::string& /*title*/, const std::string& /*text*/) override {}

 private:
  std::ostream& Out_;
};

// Runs the request on the main window's model without a view: --list prints
// the inventory, --create and --delete press the button and run the timers
// (and `queue`, the platform's dispatcher) until the workflow has ended.
// Exit status: 0 ".....Done.", 1 ".....Failed." or not possible, 2 usage error.
// `drives` are the drives the program was given, handed on to the interpreter.
int RunCommandLine(Platform& platform, DispatchQueue& queue, const CommandLineRequest& request,
                   const std::vector<ListedDrive>& drives, std::ostream& out, std::ostream& err);

}  // namespace hibernest
