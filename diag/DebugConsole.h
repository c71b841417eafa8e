#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hibernest {

class ConsoleOutput;

// Console colours of the log.
constexpr std::uint16_t LogPlain = 7;     // ordinary key=value lines; every write returns to it
constexpr std::uint16_t LogSection = 10;  // sub-headings inside a heading's section
constexpr std::uint16_t LogHeading = 14;  // the name of a step being entered

// The program's trace. Lines are kept in memory until a console is enabled,
// then shown there in colour. One shared instance, reached through GetInstance.
class TDebugConsole {
 public:
  // Returns the shared log, creating it on the first call. `console` is where an
  // enabled log shows its lines; it is taken from the first call only (a log
  // created without one only keeps lines). Enabling a keeping log opens the
  // console and shows every kept line; a log once enabled stays enabled.
  static TDebugConsole& GetInstance(bool enable, ConsoleOutput* console = nullptr);
  static void ReleaseInstance();
  static bool HasInstance();

  void WriteLine(const std::string& text);
  void Write(const std::string& text, std::uint16_t colour, bool newLine);
  void WriteLines(const std::vector<std::string>& lines);
  std::uint16_t SetColour(std::uint16_t colour);

  bool Enabled() const { return Enabled_; }
  const std::vector<std::string>& PendingLines() const { return PendingLines_; }

  TDebugConsole(const TDebugConsole&) = delete;
  TDebugConsole& operator=(const TDebugConsole&) = delete;

 private:
  TDebugConsole(bool enable, ConsoleOutput* console);
  ~TDebugConsole();

  void OpenConsole();
  void CloseConsole();
  bool ConsoleIsOpen() const { return Enabled_ && OutputOpen_; }

  bool Enabled_;
  bool OutputOpen_ = false;
  ConsoleOutput* Console_;
  std::vector<std::string> PendingLines_;

  static TDebugConsole* Instance_;
};

}  // namespace hibernest
