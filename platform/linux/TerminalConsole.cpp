#include "platform/linux/TerminalConsole.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace hibernest {
namespace {

// Console attribute to ANSI: bit 0 blue, 1 green, 2 red, 3 bright. Light grey
// (7) is the terminal's own default colour.
std::string AnsiSequence(std::uint16_t attribute) {
  const int colour = attribute & 0x0F;
  if (colour == 7) return "\x1b[0m";
  const int ansi = ((colour & 4) ? 1 : 0) | ((colour & 2) ? 2 : 0) | ((colour & 1) ? 4 : 0);
  return "\x1b[" + std::to_string(((colour & 8) ? 90 : 30) + ansi) + "m";
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a console that cannot be written is ignored
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TerminalConsole::TerminalConsole(int fd) : Fd_(fd) {}

bool TerminalConsole::Open() {
  IsTerminal_ = ::isatty(Fd_) == 1;
  return true;
}

void TerminalConsole::Close() {
  if (IsTerminal_) WriteAll(Fd_, "\x1b[0m");
  WriteAll(Fd_, "\n");
}

void TerminalConsole::WriteText(std::string_view text) { WriteAll(Fd_, text); }

std::optional<std::uint16_t> TerminalConsole::TextAttribute() { return Attribute_; }

void TerminalConsole::SetTextAttribute(std::uint16_t attribute) {
  if (IsTerminal_ && attribute != Attribute_) WriteAll(Fd_, AnsiSequence(attribute));
  Attribute_ = attribute;
}

}  // namespace hibernest
