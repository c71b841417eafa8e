# The desktop's system services for tests of the window as a signed-in user:
# the system D-Bus and polkitd (started here when they are not running, and
# stopped again by process id), two users, the helper's polkit action and a
# rule that grants it to one of them, as a typed password would.
# Sourced as root. Every function leaves what it made to desktop_session_end.

DESKTOP_GRANTED_USER=hbgranted   # the rule grants it the helper's action
DESKTOP_REFUSED_USER=hbrefused   # no rule: polkit has nobody to ask, so pkexec refuses
DESKTOP_STARTED_PIDS=()
DESKTOP_MADE_FILES=()
DESKTOP_POLKIT_LOG=

desktop_bus_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId > /dev/null 2>&1
}

# Starts the system bus and polkitd unless they run; polkitd's log, where the
# rule notes every grant, goes to $1.
desktop_session_start() {
  DESKTOP_POLKIT_LOG=$1
  : > "$DESKTOP_POLKIT_LOG"
  if ! desktop_bus_answers; then
    # What a bus that is gone left behind would stop a new one.
    rm -f /run/dbus/pid /run/dbus/system_bus_socket
    mkdir -p /run/dbus
    DESKTOP_STARTED_PIDS+=("$(dbus-daemon --system --fork --print-pid)")
    DESKTOP_MADE_FILES+=(/run/dbus/pid /run/dbus/system_bus_socket)
  fi
  if ! pgrep -x polkitd > /dev/null; then
    /usr/lib/polkit-1/polkitd > "$DESKTOP_POLKIT_LOG" 2>&1 &
    DESKTOP_STARTED_PIDS+=("$!")
    for _ in $(seq 50); do
      busctl --system status org.freedesktop.PolicyKit1 > /dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  local user
  for user in "$DESKTOP_GRANTED_USER" "$DESKTOP_REFUSED_USER"; do
    id "$user" > /dev/null 2>&1 || useradd -m "$user"
  done
}

# The rule that grants the helper's action to the granted user and notes every
# grant in polkitd's log. With HELPER and POLICY (the action's template): an
# action of its own for a helper outside the installed place (a build tree).
desktop_session_grant() {
  local rule=/etc/polkit-1/rules.d/49-hibernest-test.rules
  if [ $# -eq 2 ]; then
    local action=/usr/share/polkit-1/actions/org.hibernest.hibernest.helper.test.policy
    sed "s|@HIBERNEST_HELPER@|$1|; s|org.hibernest.hibernest.helper\"|org.hibernest.hibernest.helper.test\"|" \
      "$2" > "$action"
    DESKTOP_MADE_FILES+=("$action")
  fi
  mkdir -p /etc/polkit-1/rules.d
  cat > "$rule" <<RULE
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.hibernest.hibernest.helper") == 0 &&
      subject.user == "$DESKTOP_GRANTED_USER") {
    polkit.log("hibernest-test: granted " + action.id + " to " + subject.user);
    return polkit.Result.YES;
  }
});
RULE
  DESKTOP_MADE_FILES+=("$rule")
  # polkitd reads new actions and rules at once; give it that moment.
  sleep 1
}

# How many times the rule granted the action so far.
desktop_session_grants() {
  grep -c "hibernest-test: granted" "$DESKTOP_POLKIT_LOG" || true
}

desktop_session_end() {
  local file pid
  for pid in "${DESKTOP_STARTED_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for file in "${DESKTOP_MADE_FILES[@]}"; do rm -f "$file"; done
  DESKTOP_MADE_FILES=()
  DESKTOP_STARTED_PIDS=()
}
