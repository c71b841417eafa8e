#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

#include "app/WakeupCommands.h"

namespace hibernest {

class TMainForm;
struct Platform;

// hibernest --check: the readiness checklist for the model's inventory and the system's
// facts, as text or JSON. Exit status 0 when the machine is ready, 1 when not.
int RunReadinessCheck(TMainForm& form, Platform& platform, bool json, std::ostream& out);

// hibernest --ensure: when a hibernation partition of at least `sizeInMB` (the window's
// preselected size when not given) exists, nothing changes ("unchanged", exit 0); when none
// exists, `create` runs the create workflow and tells whether it ended done ("created",
// exit 0), failed or could not start (nothing) ("failed", exit 1). A smaller
// hibernation partition is never replaced here: that would delete one first ("failed").
// When the partition that stands, or the one the create tried, is smaller than the installed
// memory, a warning goes to `err` (with `json` into the object as "warning"); the exit status
// stays as it is. `wakeup`, when the Rapid Start settings were ensured too, joins the report (a
// line of its own, or "rapidStartSettings" in the JSON, whose "changed" then covers both); its
// failure is a failure of the whole.
int RunEnsure(TMainForm& form, std::optional<std::uint32_t> sizeInMB, bool json,
              const std::optional<WakeupOutcome>& wakeup,
              const std::function<std::optional<bool>()>& create, std::ostream& out,
              std::ostream& err);

}  // namespace hibernest
