#include "view/QtApplication.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <utility>

#include "app/MainForm.h"
#include "view/MainWindow.h"

namespace hibernest {
namespace {

// Errors that escape an event handler are shown, and the event loop goes on.
class GuardedApplication final : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv, Application& owner)
      : QApplication(argc, argv), Owner_(owner) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      Owner_.ShowException(error.what());
    } catch (...) {
      Owner_.ShowException("");
    }
    return false;
  }

 private:
  Application& Owner_;
};

// For measurements (bench/WindowStartupBench.cpp): with HIBERNEST_FIRST_FRAME_FD
// naming an inherited pipe, one byte is written to it after the first frame and
// the window closes. Any other descriptor is left alone.
int FirstFrameDescriptor() {
  const char* value = std::getenv("HIBERNEST_FIRST_FRAME_FD");
  if (value == nullptr || *value == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  if (*end != '\0' || fd <= 2 || fd >= 1024) return -1;
  struct stat info {};
  if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  return static_cast<int>(fd);
}

// The write end of the stop signals' socket pair; the handler only writes a byte.
int gStopSignalWriter = -1;

extern "C" void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(gStopSignalWriter, &byte, 1);
}

}  // namespace

QtApplication::QtApplication(Platform& platform, std::string programName,
                             std::vector<ListedDrive> drives)
    : Platform_(platform), ProgramName_(std::move(programName)), Drives_(std::move(drives)) {
  Argv_[0] = ProgramName_.data();
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, StopSignals_) == 0) {
    gStopSignalWriter = StopSignals_[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  }
}

QtApplication::~QtApplication() {
  if (StopSignals_[0] < 0) return;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  gStopSignalWriter = -1;
  ::close(StopSignals_[0]);
  ::close(StopSignals_[1]);
}

QApplication& QtApplication::Qt() {
  if (!Qt_) {
    Qt_ = std::make_unique<GuardedApplication>(Argc_, Argv_, *this);
    QApplication::setApplicationName(QString::fromStdString(Title_));
  }
  return *Qt_;
}

void QtApplication::SetTitle(const std::string& title) {
  Title_ = title;
  Qt();
}

void QtApplication::RunMainWindow() {
  QApplication& app = Qt();
  // While the model reads memory, system and disks, helper threads have the
  // fonts listed (the costly first step of drawing any text) and the pictures
  // decoded; both may run off the user-interface thread.
  std::future<void> fonts = std::async(std::launch::async, [] { QFontDatabase::families(); });
  std::future<Artwork> artwork = std::async(std::launch::async, &Artwork::Load);
  const auto form = std::make_unique<TMainForm>(Platform_);
  form->ListedDrives = Drives_;
  form->FormCreate();
  {
    fonts.wait();
    MainWindow window(*form, artwork.get());
    const int fd = FirstFrameDescriptor();
    if (fd >= 0) {
      window.OnFirstFrame = [&window, fd] {
        std::FILE* out = fdopen(fd, "w");
        if (out != nullptr) {
          std::fputc('1', out);
          std::fclose(out);
        }
        window.close();
      };
    }
    // A stop signal, also one that came before the loop ran, closes the window.
    std::unique_ptr<QSocketNotifier> stop;
    if (StopSignals_[0] >= 0) {
      stop = std::make_unique<QSocketNotifier>(StopSignals_[0], QSocketNotifier::Read);
      QObject::connect(stop.get(), &QSocketNotifier::activated, &window, [this, &window] {
        char bytes[16];
        while (::read(StopSignals_[0], bytes, sizeof bytes) > 0) {
        }
        window.close();
      });
    }
    window.show();
    app.exec();
  }
  form->FormDestroy();
}

void QtApplication::ShowException(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Title_.c_str(), message.c_str());
  if (Qt_) {
    QMessageBox::critical(nullptr, QString::fromStdString(Title_), QString::fromStdString(message));
  }
}

}  // namespace hibernest
