/*
 * Splits a command line in one pass into the drives it names and the arguments it leaves alone.
 * Each argument is tried against the option table, and a match must yield a path that is not empty
 * and not yet listed. The first error ends the pass.
 */
#include "disk/DriveOptions.h"

#include <array>
#include <utility>

namespace hibernest {
namespace {

struct Option {
  const char* name;
  bool removable;
};

constexpr std::array<Option, 2> kOptions = {{{"--disk", false}, {"--removable-disk", true}}};

}  // namespace

DriveOptions DriveOptions::Parse(const std::vector<std::string>& arguments) {
  DriveOptions result;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded) {
      result.Remaining.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      result.Remaining.push_back(argument);
      continue;
    }
    bool taken = false;
    for (const Option& option : kOptions) {
      const std::string name = option.name;
      std::string path;
      if (argument == name) {
        if (i + 1 >= arguments.size()) {
          // Drives and Remaining keep what was gathered up to here, so callers must check Ok()
          // before using them.
          result.Error = name + " needs the path of an image file or a block device";
          return result;
        }
        // Moves the outer index too, so the path is not read again as an argument. Whatever
        // follows is taken as the path, even "--".
        path = arguments[++i];
      } else if (argument.rfind(name + "=", 0) == 0) {
        // Both spellings meet in the checks below, so "--disk=" fails there like an empty separate
        // path.
        path = argument.substr(name.size() + 1);
      } else {
        continue;
      }
      if (path.empty()) {
        result.Error = name + " needs the path of an image file or a block device";
        return result;
      }
      for (const ListedDrive& named : result.Drives) {
        if (named.Path == path) {
          result.Error = path + " is named twice: one drive, one number";
          return result;
        }
      }
      result.Drives.push_back({std::move(path), option.removable});
      taken = true;
      break;
    }
    if (!taken) result.Remaining.push_back(argument);
  }
  return result;
}

}  // namespace hibernest
