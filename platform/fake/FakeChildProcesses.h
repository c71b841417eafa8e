/*
 * Plays child processes from a script instead of running programs. Start copies Next into the
 * child it returns, so Next has to be set before each start and later changes don't reach a child
 * already started. The child hands out its output through ReadOutput until that returns 0.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ChildProcesses.h"

namespace hibernest {

// What the next child started by FakeChildProcesses does.
struct FakeChildScript {
  bool Starts = true;
  std::vector<std::string> Output;  // written in these pieces
  std::uint32_t ExitCode = 0;
};

// Children that play a script; records every argument vector it was asked to start.
class FakeChildProcesses final : public ChildProcesses {
 public:
  ChildStart Start(const std::vector<std::string>& arguments) override {
    std::lock_guard lock(Lock_);
    Started_.push_back(arguments);
    // The request is already recorded here, so Started also lists starts that failed.
    if (!Next.Starts) return {nullptr, "no such program"};
    return {std::make_unique<Child>(Next), {}};
  }

  std::vector<std::vector<std::string>> Started() const {
    std::lock_guard lock(Lock_);
    return Started_;
  }

  FakeChildScript Next;

 private:
  class Child final : public ChildProcess {
   public:
    explicit Child(const FakeChildScript& script)
        : Output_(script.Output.begin(), script.Output.end()), ExitCode_(script.ExitCode) {}

    std::size_t ReadOutput(char* buffer, std::size_t capacity) override {
      while (!Output_.empty() && Output_.front().empty()) Output_.pop_front();
      if (Output_.empty()) return 0;
      std::string& piece = Output_.front();
      // A piece longer than the buffer is spread over several reads: 10 bytes into a buffer of 4
      // come as 4, 4 and 2. Two pieces are not joined in one read.
      const std::size_t got = std::min(capacity, piece.size());
      std::memcpy(buffer, piece.data(), got);
      piece.erase(0, got);
      return got;
    }
    std::uint32_t WaitForExit() override { return ExitCode_; }

   private:
    std::deque<std::string> Output_;
    std::uint32_t ExitCode_;
  };

  mutable std::mutex Lock_;
  std::vector<std::vector<std::string>> Started_;
};

}  // namespace hibernest
