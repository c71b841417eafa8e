// The privileged helper as a real process: it takes only whole-disk block
// devices, ends cleanly on bytes it cannot read, and its remote adapters answer
// as the system's own do. Loop devices over sparse images (root); the refusals
// of pkexec are played by small shell commands.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "disk/tests/DiskImages.h"
#include "platform/linux/LinuxDiskDevices.h"
#include "platform/linux/LinuxRapidStartWakeup.h"
#include "platform/linux/LinuxScriptFiles.h"
#include "platform/remote/HelperClient.h"
#include "platform/remote/HelperRecords.h"
#include "platform/remote/RemoteChildProcesses.h"
#include "platform/remote/RemoteDiskDevices.h"
#include "platform/remote/RemoteRapidStartWakeup.h"
#include "platform/remote/RemoteScriptFiles.h"
#include "tests/BlockDevices.h"

namespace hibernest::images {
namespace {

const std::string kHelper = HIBERNEST_HELPER;

std::string Bytes(const Frame& frame) { return EncodeFrame(frame); }
std::string Hello() {
  return Bytes(Frame{FrameKind::Hello, 1, WireWriter().U32(kHelperProtocolVersion).Take()});
}

class HelperProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = BlockDevicesMissing(); !missing.empty())
      GTEST_SKIP() << missing;
    image = scratch.Image("disk.img", 64);
    ASSERT_TRUE(Sfdisk(image, "label: gpt\nsize=16MiB\n"));
    disk = std::make_unique<KernelDisk>(image);
    ASSERT_EQ(disk->Error(), "");
  }
  // Runs the helper on the loop device with `input` on its standard input; its
  // frames, its exit status.
  std::vector<Frame> Converse(const std::string& input, int& exit) {
    const std::string in = scratch.Path() + "/in", out = scratch.Path() + "/out";
    std::ofstream(in, std::ios::binary) << input;
    exit = Shell(Quoted(kHelper) + " --disk " + Quoted(disk->Path()) + " < " + Quoted(in) + " > " +
                 Quoted(out))
               .Exit;
    FrameReader reader;
    reader.Append(ReadBytes(out));
    std::vector<Frame> frames;
    while (auto frame = reader.Next()) frames.push_back(*frame);
    return frames;
  }

  ScratchFolder scratch;
  std::string image;
  std::unique_ptr<KernelDisk> disk;
};

TEST_F(HelperProgramTest, TakesOnlyAWholeDiskBlockDevice) {
  const std::string before = ImageContent(image);
  for (const std::string& name : {image, scratch.Path(), disk->PartitionPath(1),
                                  std::string("/dev/null"), scratch.Path() + "/missing"}) {
    const CommandResult result =
        Shell(Quoted(kHelper) + " --disk " + Quoted(name) + " < /dev/null");
    EXPECT_EQ(result.Exit, 2) << name << ": " << result.Output;
    EXPECT_NE(result.Output.find("hibernest-helper: "), std::string::npos) << result.Output;
  }
  EXPECT_EQ(Shell(Quoted(kHelper) + " --sysfs /tmp < /dev/null").Exit, 2);
  EXPECT_EQ(ImageContent(image), before);
}

TEST_F(HelperProgramTest, EndsCleanlyOnBytesItCannotRead) {
  const std::string before = ImageContent(image);
  struct Row {
    const char* Name;
    std::string Input;
    bool Answers;  // an Error frame comes before the end
  };
  const std::vector<Row> rows = {
      {"an oversized frame", Hello() + WireWriter().U32(0xFFFFFFFF).Take() + "xxxx", true},
      {"a frame cut short",
       Hello() + Bytes(Frame{FrameKind::QueryLayout, 2, WireWriter().Text(disk->Path()).Take()})
                     .substr(0, 9),
       false},
      {"a request before the greeting", Bytes(Frame{FrameKind::ReadSmbiosTable, 1, {}}), true},
      {"another protocol version", Bytes(Frame{FrameKind::Hello, 1, WireWriter().U32(99).Take()}),
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    int exit = -1;
    const std::vector<Frame> frames = Converse(row.Input, exit);
    EXPECT_EQ(exit, 0);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().Kind, row.Answers ? FrameKind::Error : FrameKind::Reply);
  }
  EXPECT_EQ(ImageContent(image), before);
}

TEST_F(HelperProgramTest, RemoteAdaptersAnswerAsTheSystemsOwn) {
  std::string folder;
  {
    HelperClient helper({kHelper, "--disk", disk->Path()});
    RemoteDiskDevices remote(helper);
    LinuxDiskDevices local({{disk->Path(), false}});
    EXPECT_EQ(helper.Refusal(), "");
    EXPECT_EQ(helper.Drives(), (std::vector<ListedDrive>{{disk->Path(), false}}));
    EXPECT_EQ(remote.DrivePath(0), local.DrivePath(0));
    ASSERT_TRUE(remote.QueryLayout(disk->Path()));
    EXPECT_EQ(remote.QueryLayout(disk->Path())->Entries, local.QueryLayout(disk->Path())->Entries);
    EXPECT_EQ(remote.QueryGeometry(disk->Path())->DiskSize, 64 << 20);
    EXPECT_EQ(remote.QueryDeviceDescriptor(disk->Path())->ProductId,
              local.QueryDeviceDescriptor(disk->Path())->ProductId);
    EXPECT_FALSE(remote.QueryLayout(image)) << "an image file is no disk of the helper";

    LinuxScriptFiles localScripts;
    RemoteScriptFiles scripts(helper, localScripts);
    folder = scripts.PrivateFolder("/tmp");
    ASSERT_EQ(folder.rfind("/run/hibernest-helper.", 0), 0u) << folder;
    const std::string script = folder + "DPINPUT.TXT";
    ASSERT_TRUE(
        scripts.WriteScript(script, "select disk 0\r\nlist partition\r\nexit\r\n").Written());
    const InterpreterProgram interpreter = scripts.Interpreter("", InterpreterStart::Direct);
    RemoteChildProcesses children(helper);
    ChildStart start = children.Start({interpreter.Path, "/S", script, "--disk", disk->Path()});
    ASSERT_TRUE(start.Child) << start.Failure;
    std::string output;
    char buffer[256];
    while (const std::size_t count = start.Child->ReadOutput(buffer, sizeof buffer)) {
      output.append(buffer, count);
    }
    EXPECT_EQ(start.Child->WaitForExit(), 0u) << output;
    EXPECT_NE(output.find("0FC63DAF-8483-4772-8E79-3D69D8477DE4"), std::string::npos) << output;
    EXPECT_FALSE(children.Start({"/bin/sh", "-c", "true"}).Child);

    // The Rapid Start settings of this machine's own /sys, as the helper reads them.
    RemoteRapidStartWakeup wakeup(helper);
    EXPECT_EQ(wakeup.Read(), LinuxRapidStartWakeup().Read());
    EXPECT_EQ(helper.Starts(), 1);
  }
  EXPECT_EQ(Shell("test -e " + Quoted(folder)).Exit, 1) << "the helper left its folder behind";
  EXPECT_EQ(Shell("pgrep -f " + Quoted("^" + kHelper)).Exit, 1) << "the helper outlived its window";
}

// A window that dies while something else still holds the helper's input open
// (here the writer of a pipe, for a minute): the helper sees its parent gone
// and ends by itself, long before its input would end.
TEST_F(HelperProgramTest, EndsWhenItsWindowIsGoneThoughItsInputStaysOpen) {
  const std::string helper = Quoted(kHelper) + " --disk " + Quoted(disk->Path());
  // The group is the helper's parent for a second, then ends; `sleep 61.31` keeps the pipe open.
  // (A background command's input would be /dev/null unless it is named: <&3.)
  Shell("(sleep 61.31 | { exec 3<&0; " + helper +
        " <&3 > /dev/null & sleep 1; }) > /dev/null 2>&1 &");
  const std::string running = "pgrep -f " + Quoted("^" + kHelper + " --disk " + disk->Path());
  // Polled, not timed: a loaded machine may take a while to start it or to see it go.
  const auto until = [&](const std::string& condition) {
    return Shell("for i in $(seq 100); do " + condition + " && exit 0; sleep 0.2; done; exit 1")
               .Exit == 0;
  };
  EXPECT_TRUE(until(running + " > /dev/null")) << "the helper did not start";
  EXPECT_TRUE(until("! " + running + " > /dev/null")) << "the helper outlived its window";
  Shell("pkill -f '^sleep 61.31$'");
}

// What the window is told when the helper never starts; it asks again only when told to.
TEST(HelperClientTest, ARefusedOrMissingHelperIsSaidAndAskedAgainOnlyWhenAsked) {
  struct Row {
    std::vector<std::string> Command;
    std::string Said;
  };
  const std::vector<Row> rows = {
      {{"sh", "-c", "exit 126"}, "the administrator's authentication was refused or cancelled"},
      {{"sh", "-c", "exit 127"}, "no administrator could be asked"},
      {{"/nonexistent/pkexec"}, "/nonexistent/pkexec could not be started"},
      {{"sh", "-c", "echo garbage"}, "the privileged helper"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Command.back());
    HelperClient helper(row.Command);
    RemoteDiskDevices disks(helper);
    EXPECT_EQ(disks.DrivePath(0), "");
    EXPECT_NE(helper.Refusal().find(row.Said), std::string::npos) << helper.Refusal();
    EXPECT_EQ(helper.Starts(), 1) << "a refusal is not asked again by itself";
    EXPECT_FALSE(helper.AskAgain());
    EXPECT_EQ(helper.Starts(), 2);
  }
}

// A helper that ends after its greeting, before or while a request is written
// to it: the answer names how it really ended, whichever comes first, the
// failed write or the end of its output. `greeting` plays the helper's answer
// to Hello; `bytes=N` is how much of the window's requests it reads first.
TEST(HelperClientTest, AHelperThatEndsAfterItsGreetingIsToldByItsRealEnd) {
  ScratchFolder scratch;
  const std::string greeting = scratch.Path() + "/greeting";
  WireWriter fields;
  fields.U32(kHelperProtocolVersion);
  Put(fields, std::vector<ListedDrive>{{"/dev/sdz", false}});
  std::ofstream(greeting, std::ios::binary) << Bytes(Frame{FrameKind::Reply, 1, fields.Take()});
  const std::size_t hello = Hello().size();
  struct Row {
    const char* Name;
    std::size_t ReadFirst;  // bytes of the window's frames the helper reads
    std::string End;
    std::size_t RequestSize;
    std::string Said;
  };
  const std::vector<Row> rows = {
      {"before the request", hello, "exit 3", 16, "the privileged helper ended with exit status 3"},
      {"in the middle of a request", hello + 12, "kill -9 $$", 64,
       "the privileged helper was ended by signal 9"},
      {"while a request larger than the pipe is written", hello + 100, "exit 4", 600 * 1024,
       "the privileged helper ended with exit status 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    HelperClient helper({"sh", "-c",
                         "cat " + Quoted(greeting) +
                             "; dd bs=1 count=" + std::to_string(row.ReadFirst) +
                             " of=/dev/null status=none; " + row.End});
    EXPECT_EQ(helper.Drives(), (std::vector<ListedDrive>{{"/dev/sdz", false}}));
    const HelperClient::Answer answer =
        helper.Call(FrameKind::WriteScript, std::string(row.RequestSize, 'x'));
    EXPECT_EQ(answer.Error, row.Said);
    EXPECT_EQ(helper.Refusal(), row.Said);
    EXPECT_EQ(helper.Starts(), 1);
  }
}

}  // namespace
}  // namespace hibernest::images
