/*
 * Starts a program through the privileged helper and presents it as an ordinary child process.
 * Start sends the arguments, and the child it returns reads output and exit code from the run
 * shared with the client.
 */
#include "platform/remote/RemoteChildProcesses.h"

#include <memory>

#include "platform/remote/HelperRecords.h"

namespace hibernest {
namespace {

class RemoteChild final : public ChildProcess {
 public:
  explicit RemoteChild(std::shared_ptr<HelperRun> run) : Run_(std::move(run)) {}
  std::size_t ReadOutput(char* buffer, std::size_t capacity) override {
    return Run_->Read(buffer, capacity);
  }
  std::uint32_t WaitForExit() override { return Run_->WaitForEnd(); }

 private:
  std::shared_ptr<HelperRun> Run_;
};

}  // namespace

ChildStart RemoteChildProcesses::Start(const std::vector<std::string>& arguments) {
  // Handed over with the request, since Output frames can follow the answer.
  auto run = std::make_shared<HelperRun>();
  WireWriter fields;
  Put(fields, arguments);
  const HelperClient::Answer answer = Helper_.StartRun(fields.Take(), run);
  if (!answer.Ok()) return {nullptr, "the privileged helper did not start it: " + answer.Error};
  return {std::make_unique<RemoteChild>(std::move(run)), {}};
}

}  // namespace hibernest
