// What a device window leaves behind when it closes: the program's main window on the simulated sample network
// ("Тестовая сеть") offscreen, each device family's window opened from the tree and closed again `--rounds`
// times (50 by default), with the resident size (VmRSS), the heap in use (mallinfo2, or the sanitizer
// allocator's count in a sanitizer build), the widgets and top-level windows alive, before and after.
//
//   window_memory_bench [--rounds N] [--family NAME]
// One line a family: its window's class, the devices it opened, and what is left after the rounds against
// after the first round (the first opening builds what a window keeps for the program's life: fonts, styles,
// its own per-unit windows).
#include <malloc.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "sim/simulator.h"
#include "tools/lib/program_on_sample.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINKO_BENCH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LINKO_BENCH_ASAN 1
#endif
#ifdef LINKO_BENCH_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

struct Figures {
  long rssKb = 0;
  long long heapBytes = 0;
  int widgets = 0;
  int topLevels = 0;
};

Figures measure() {
  Figures f;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
#ifdef LINKO_BENCH_ASAN
  f.heapBytes = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  malloc_trim(0);
  f.heapBytes = static_cast<long long>(mallinfo2().uordblks);
#endif
  f.widgets = int(QApplication::allWidgets().size());
  f.topLevels = int(QApplication::topLevelWidgets().size());
  return f;
}

void runEvents(int ms) { app::RunProgramEvents(ms); }

// Every shown top-level window but the main window closed, with the dialogs it shows.
void closeShownWindows(QWidget* mainWindow) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != mainWindow && w->isVisible()) app::closeWindowAndDialogs(w);
  runEvents(50);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--family") && i + 1 < argc) only = argv[++i];
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  // Any question a window asks (a modal dialog) is answered "no" at once, as an operator would close it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "closed: %s\n", dlg->windowTitle().toStdString().c_str());
      dlg->reject();
    }
  });
  answer.start(100);
  app::ProgramOnSample program;
  if (!app::StartProgramOnSample("linko_window_memory_", program)) return 1;
  app::TMainForm* form = program.form;
  runEvents(3000);

  // The first device of every family window (reached over the simulated Ethernet), by the tree's node id.
  std::map<app::FamilyWindow, std::int64_t> firsts;
  {
    auto& t = app::deviceTables();
    std::lock_guard<std::mutex> g(t.PollLock);
    for (int i = 1; i <= int(t.DeviceCount); ++i) {
      const common::DeviceRecord* dev = t.device(i);
      if (!dev || t.rootLinkName(i) != net::sim::kSimLinkName) continue;
      const app::FamilyWindow w = app::chooseDeviceWindow(*dev).window;
      if (w != app::FamilyWindow::None && !firsts.count(w)) firsts[w] = dev->node_id;
    }
  }
  std::printf("devices %d, family windows %zu\n", int(app::deviceTables().DeviceCount), firsts.size());
  const Figures start = measure();
  std::printf("start: RSS %ld kB, heap %lld kB, widgets %d, top-level windows %d\n", start.rssKb,
              start.heapBytes / 1024, start.widgets, start.topLevels);
  std::printf("%-24s %10s %10s %10s %10s %8s %8s\n", "window", "RSS1 kB", "RSSn kB", "heap1 kB", "heapn kB", "widg1",
              "widgn");
  for (const auto& [family, node] : firsts) {
    const char* name = app::familyWindowClassName(family);
    if (!only.empty() && only != name) continue;
    Figures first;
    const QWidgetList before = QApplication::allWidgets();
    for (int r = 0; r < rounds; ++r) {
      if (app::openDeviceFromTree(app::deviceTables(), node).outcome != app::OpenOutcome::Opened) break;
      runEvents(150);
      closeShownWindows(form);
      if (r == 0) first = measure();
    }
    const Figures last = measure();
    std::printf("%-24s %10ld %10ld %10lld %10lld %8d %8d\n", name, first.rssKb, last.rssKb, first.heapBytes / 1024,
                last.heapBytes / 1024, first.widgets, last.widgets);
    // The widgets the window's openings left behind, by class and object name.
    for (QWidget* w : QApplication::allWidgets())
      if (!before.contains(w))
        std::printf("  left: %s '%s' (top-level %d)\n", w->metaObject()->className(), w->objectName().toStdString().c_str(),
                    int(w->isWindow()));
  }
  const Figures end = measure();
  std::printf("end: RSS %ld kB, heap %lld kB, widgets %d, top-level windows %d\n", end.rssKb, end.heapBytes / 1024,
              end.widgets, end.topLevels);
  form->close();
  runEvents(50);
  app::startupWindows().destroyAll();
  app::familyWindows().clear();
  std::filesystem::remove_all(program.folder);
  return 0;
}
