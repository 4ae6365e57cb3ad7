// The whole program polling about 1000 simulated devices: the real linkoscope executable, started offscreen
// in a temporary program folder, measured from outside through /proc.
//
// The folder gets a copy (or a hard link) of the executable, a generated profile of simulated devices
// (app::makeSimNetwork, 143 interface boards with 6 neighbours each = 1001 devices by default) named as the
// active profile in linkoscope.ini, and an administrator record in its users folder, so the first-start
// question never comes up: the program opens the main window, loads the profile, opens the session and polls
// with the default timers. The warm-up lasts past the search countdown (60 s with the default timers) and until
// the event journal's day files (one record per 10 ms tick of the main window) have stopped growing for a few
// seconds; then the process's CPU time (utime + stime of /proc/<pid>/stat) is sampled over the measuring window
// and printed as a share of one core, with the resident size (VmRSS each second, VmHWM at the end), the CPU time
// and wake-ups per thread, and the count of "unreachable" records in the journal (0 when every device answered
// its polls after the search; a device that stops answering is journalled once the search is over).
//
//   whole_program_bench [--seconds N] [--boards N] [--warmup N] [--settle N] [--warmup-max N] [--keep]
//                       [--no-floor] [--console] [--folder DIR] [--program PATH] [--wrapper "CMD ARGS"]
// --platform xcb starts it on the X display of $DISPLAY (e.g. under xvfb-run with a window manager) in place of
// the offscreen platform.
// --console turns on the operator console's "open at start" option in the profile's DSControl.ini, so the
// program opens the console on its main page over the sample's dispatcher network as it starts.
// --wrapper starts the program under another program (e.g. "valgrind --tool=callgrind"); the CPU figures are
// then those of the wrapper.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/lib/sim_profile_generator.h"
#include "app/users/users_db.h"
#include "app/users/users_ui.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/console_files.h"

#ifndef LINKO_PROGRAM_PATH
#define LINKO_PROGRAM_PATH ""
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  double seconds = 60;
  std::size_t boards = 143;
  double warmup = 75;  // at least the search countdown (TimerState 200 ms x TIME1 300 = 60 s) and a margin
  double settle = 5;
  double warmupMax = 240;
  bool keep = false;
  bool floor = true;
  bool console = false;
  std::string platform = "offscreen";
  std::string folder;
  std::string program = LINKO_PROGRAM_PATH;
  std::string wrapper;
};

[[noreturn]] void usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s [--seconds N] [--boards N] [--warmup N] [--settle N] [--warmup-max N] [--keep] [--no-floor]\n"
               "          [--console] [--platform NAME] [--folder DIR]\n"
               "          [--program PATH] [--wrapper \"CMD ARGS\"]\n",
               argv0);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  if (const char* t = std::getenv("TMPDIR"); t && *t) o.folder = t; else o.folder = "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(argv[0]);
      return argv[++i];
    };
    if (a == "--seconds") o.seconds = std::atof(value().c_str());
    else if (a == "--boards") o.boards = std::size_t(std::atol(value().c_str()));
    else if (a == "--warmup") o.warmup = std::atof(value().c_str());
    else if (a == "--settle") o.settle = std::atof(value().c_str());
    else if (a == "--warmup-max") o.warmupMax = std::atof(value().c_str());
    else if (a == "--keep") o.keep = true;
    else if (a == "--no-floor") o.floor = false;
    else if (a == "--console") o.console = true;
    else if (a == "--platform") o.platform = value();
    else if (a == "--folder") o.folder = value();
    else if (a == "--program") o.program = value();
    else if (a == "--wrapper") o.wrapper = value();
    else usage(argv[0]);
  }
  if (o.seconds <= 0 || o.boards < 1 || o.boards > 200 || o.program.empty()) usage(argv[0]);
  return o;
}

std::optional<std::string> readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// utime + stime in clock ticks and the thread's name, from a /proc/.../stat text.
struct StatLine {
  std::string comm;
  unsigned long long ticks = 0;
};
std::optional<StatLine> readStat(const std::string& path) {
  auto t = readText(path);
  if (!t) return std::nullopt;
  const auto open = t->find('('), close = t->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatLine s;
  s.comm = t->substr(open + 1, close - open - 1);
  std::istringstream rest(t->substr(close + 1));
  std::string field;
  // Fields after the name start at field 3 (state); utime is field 14, stime field 15.
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  s.ticks = utime + stime;
  return s;
}

// A "Key:   123 kB" (or plain number) value of a /proc/.../status text.
long long statusValue(const std::string& text, const char* key) {
  const std::string k = std::string(key) + ":";
  const auto at = text.find(k);
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + k.size());
}

struct ThreadSample {
  std::string comm;
  unsigned long long ticks = 0;
  long long switches = 0;  // voluntary + involuntary context switches
};
std::map<int, ThreadSample> sampleThreads(pid_t pid) {
  std::map<int, ThreadSample> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string dir = e.path().string();
    auto st = readStat(dir + "/stat");
    auto status = readText(dir + "/status");
    if (!st || !status) continue;
    ThreadSample s;
    s.comm = st->comm;
    s.ticks = st->ticks;
    s.switches = statusValue(*status, "voluntary_ctxt_switches") + statusValue(*status, "nonvoluntary_ctxt_switches");
    out[std::atoi(e.path().filename().c_str())] = s;
  }
  return out;
}

// The records of every day file of the journal folder (count in each file's header, texts at offset 209).
struct JournalSummary {
  long long records = 0;
  long long unreachable = 0;  // "Устройство недоступно" and "Блок ... недоступен"
  bool sessionOpen = false;   // "Сеанс открыт"
};
JournalSummary readJournal(const std::string& eventLogDir, bool texts) {
  static const std::string kUnreachable = common::utf8ToCp1251("недоступ");
  static const std::string kSessionOpen = common::utf8ToCp1251("Сеанс открыт");
  JournalSummary out;
  std::error_code ec;
  if (!fs::exists(eventLogDir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(eventLogDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() != ".mag") continue;
    std::ifstream f(it->path(), std::ios::binary);
    unsigned char h[24]{};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h)) continue;
    const long long n = (long long)(h[4] | (h[5] << 8) | (h[6] << 16) | ((unsigned long)h[7] << 24));
    out.records += n;
    if (!texts) continue;
    std::vector<char> rec(337);
    for (long long i = 0; i < n && f.read(rec.data(), std::streamsize(rec.size())); ++i) {
      const std::string text(rec.data() + 209, ::strnlen(rec.data() + 209, 128));
      if (text.find(kUnreachable) != std::string::npos) ++out.unreachable;
      if (text == kSessionOpen) out.sessionOpen = true;
    }
  }
  return out;
}

bool alive(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

std::vector<std::string> splitWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The share of one core that `threads` threads cost on this machine when each only sleeps 10 ms in a loop
// for `seconds`: the floor under the program's threads that wake every 10 ms, whatever they do then.
double wakeupFloor(int threads, double seconds) {
  std::vector<std::thread> pool;
  std::vector<double> cpu(std::size_t(threads), 0.0);
  const auto t0 = Clock::now();
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      while (since(t0) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      timespec ts{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      cpu[std::size_t(i)] = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    });
  for (auto& t : pool) t.join();
  double sum = 0;
  for (double c : cpu) sum += c;
  return sum / since(t0) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  if (!fs::exists(o.program)) {
    std::fprintf(stderr, "no program at %s\n", o.program.c_str());
    return 1;
  }

  // The program folder.
  std::string tmpl = (fs::path(o.folder) / "linko-whole-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  const fs::path exe = dir / "linkoscope";
  std::error_code ec;
  fs::create_hard_link(o.program, exe, ec);
  if (ec) fs::copy_file(o.program, exe, ec);
  if (ec) {
    std::fprintf(stderr, "cannot put the program into %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  // The simulated profile, named as the active one.
  app::SimNetworkLayout layout;
  layout.ethernetHosts = o.boards;
  layout.busHosts = 0;
  layout.boardFiles = false;
  layout.profileName = "Whole program bench";
  const auto t0 = Clock::now();
  const app::SimNetworkFiles files = app::makeSimNetwork(layout);
  const fs::path profile = dir / "Profiles" / "sim-bench";
  std::string error;
  if (!app::writeSimProfile(files, profile.string(), &error)) {
    std::fprintf(stderr, "cannot write the profile: %s\n", error.c_str());
    return 1;
  }
  const double generateSeconds = since(t0);
  if (o.console) {
    // The console opens itself at start when its option says so, as an operator sets it.
    const std::string iniPath = dispatch::console::DsControlIniPath((profile / "DevCfg").string());
    dispatch::console::DsControlIni console;
    if (dispatch::console::LoadDsControlIni(iniPath, console) != 1) {
      std::fprintf(stderr, "no operator console in the profile (%s)\n", iniPath.c_str());
      return 1;
    }
    console.options.setFlag(dispatch::console::ConsoleOptions::kRunAtStartup, true);
    if (dispatch::console::SaveDsControlIni(iniPath, console) != 1) {
      std::fprintf(stderr, "cannot write %s\n", iniPath.c_str());
      return 1;
    }
  }
  const std::string settingsPath = (dir / "linkoscope.ini").string();
  const std::string ini = "[MainForm]\r\nCaption=" + (profile / "DevTree.dtr").string() + "\r\n";
  if (!common::writeFileAtomic(settingsPath, ini, &error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", settingsPath.c_str(), error.c_str());
    return 1;
  }

  // The administrator record the program reads at start (same key and machine identification as the
  // program itself), so it goes straight to the main window with the visitor logged in.
  app::ConfigureUsers(dir.string(), settingsPath);
  app::usersDb().notify = [](const std::string& text) { std::fprintf(stderr, "users: %s\n", text.c_str()); };
  if (!app::usersDb().WriteAdminRecord("bench-admin-1", &error) || app::usersDb().OpenUsersDb() != 1) {
    std::fprintf(stderr, "cannot prepare the users folder: %s\n", error.c_str());
    return 1;
  }

  std::printf("program folder   %s\n", dir.c_str());
  std::printf("devices          %zu simulated (%zu boards x 7), %zu in the device table; profile written in %.2f s\n",
              files.devices.size(), o.boards, files.table.devices.size(), generateSeconds);
  std::fflush(stdout);

  // The program has five threads that wake every 10 ms (the window thread's 10 ms timer, the simulator, the
  // transport's maintenance and link manager, the session's receive thread) and one every 100 ms.
  if (o.floor) {
    std::printf("wake-up floor    %.2f %% of one core for 5 threads that only sleep 10 ms in a loop (10 s)\n",
                wakeupFloor(5, 10.0));
    std::fflush(stdout);
  }

  // Start it (offscreen unless --platform names another, e.g. xcb on $DISPLAY), its output into program.log.
  std::vector<std::string> cmd = splitWords(o.wrapper);
  cmd.push_back(exe.string());
  const std::string logPath = (dir / "program.log").string();
  const std::string instances = (dir / "instances").string();
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the bench
    ::setenv("QT_QPA_PLATFORM", o.platform.c_str(), 1);
    ::setenv("LINKO_INSTANCE_DIR", instances.c_str(), 1);  // its own single-instance folder
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    if (::chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : cmd) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  auto stopProgram = [&] {
    if (!alive(pid)) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (alive(pid)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  };
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s; program output (%s):\n", what, logPath.c_str());
    if (auto log = readText(logPath)) std::fprintf(stderr, "%s\n", log->c_str());
    stopProgram();
    std::fprintf(stderr, "folder kept: %s\n", dir.c_str());
    return 1;
  };

  // Warm-up: the journal fills while the session finds the devices; polling runs once it stops growing.
  const std::string eventLogDir = (profile / "Event_logs").string();
  long long records = 0, stableSince = -1;
  auto lastChange = Clock::now();
  double readyAfter = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!alive(pid)) return fail("the program ended during the warm-up");
    const long long n = readJournal(eventLogDir, false).records;
    if (n != records) {
      records = n;
      lastChange = Clock::now();
    }
    // More than the load's own records, and quiet for the settle time.
    if (since(started) >= o.warmup && since(lastChange) >= o.settle) {
      stableSince = records;
      readyAfter = since(started);
      break;
    }
    if (since(started) > o.warmupMax) {
      if (records < 3) return fail("the session did not open (no journal; a dialog may be waiting)");
      readyAfter = since(started);
      std::printf("warm-up          the journal still grows after %.0f s; measuring anyway\n", o.warmupMax);
      break;
    }
  }
  const auto statusAtReady = readText(proc + "/status").value_or("");
  std::printf("warm-up          %.1f s to a quiet journal (%lld records); VmHWM %.1f MB\n", readyAfter, records,
              double(statusValue(statusAtReady, "VmHWM")) / 1024.0);
  std::fflush(stdout);

  // Measurement.
  const long tck = ::sysconf(_SC_CLK_TCK);
  const auto before = readStat(proc + "/stat");
  const auto threadsBefore = sampleThreads(pid);
  const auto m0 = Clock::now();
  long long rssMin = -1, rssMax = 0, rssSum = 0, rssCount = 0;
  int nextReport = 10;
  unsigned long long lastTicks = before ? before->ticks : 0;
  auto lastReport = m0;
  while (since(m0) < o.seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (!alive(pid)) return fail("the program ended during the measurement");
    const auto status = readText(proc + "/status").value_or("");
    const long long rss = statusValue(status, "VmRSS");
    if (rss > 0) {
      rssMin = rssMin < 0 ? rss : std::min(rssMin, rss);
      rssMax = std::max(rssMax, rss);
      rssSum += rss;
      ++rssCount;
    }
    if (since(m0) >= nextReport || since(m0) >= o.seconds) {
      const auto st = readStat(proc + "/stat");
      if (st) {
        const double cpu = double(st->ticks - lastTicks) / double(tck) / since(lastReport) * 100.0;
        std::printf("  t=%4.0f s       CPU %5.2f %% of one core, VmRSS %.1f MB\n", since(m0), cpu, double(rss) / 1024.0);
        std::fflush(stdout);
        lastTicks = st->ticks;
      }
      lastReport = Clock::now();
      nextReport += 10;
    }
  }
  const double wall = since(m0);
  const auto after = readStat(proc + "/stat");
  const auto threadsAfter = sampleThreads(pid);
  const auto statusEnd = readText(proc + "/status").value_or("");
  const JournalSummary journalEnd = readJournal(eventLogDir, true);
  const long long recordsEnd = journalEnd.records;
  if (!before || !after) return fail("cannot read the program's /proc entries");

  const double cpuPct = double(after->ticks - before->ticks) / double(tck) / wall * 100.0;
  std::printf("\nwhole program, %zu simulated devices, default timers, %.0f s of polling%s:\n", files.devices.size(), wall,
              o.console ? ", the operator console open" : "");
  std::printf("  CPU              %.2f %% of one core (goal: under 2 %%)\n", cpuPct);
  std::printf("  VmRSS steady     %.1f MB mean (%.1f .. %.1f)\n", double(rssSum) / double(std::max(1LL, rssCount)) / 1024.0,
              double(rssMin) / 1024.0, double(rssMax) / 1024.0);
  std::printf("  VmHWM (peak)     %.1f MB\n", double(statusValue(statusEnd, "VmHWM")) / 1024.0);
  std::printf("  threads          %lld\n", statusValue(statusEnd, "Threads"));
  std::printf("  journal          %lld records during the measurement (%lld at its start)\n", recordsEnd - stableSince,
              stableSince);
  std::printf("  devices lost     %lld \"недоступ...\" records in the journal (0: every device answers its polls)\n",
              journalEnd.unreachable);
  if (!journalEnd.sessionOpen) std::printf("  WARNING          no \"Сеанс открыт\" in the journal\n");

  // Per thread: share of one core and wake-ups (context switches) per second.
  struct Row {
    int tid;
    std::string comm;
    double cpu;
    double wakeups;
  };
  std::vector<Row> rows;
  for (const auto& [tid, a] : threadsAfter) {
    const auto it = threadsBefore.find(tid);
    const unsigned long long t0ticks = it == threadsBefore.end() ? 0 : it->second.ticks;
    const long long s0 = it == threadsBefore.end() ? 0 : it->second.switches;
    rows.push_back({tid, a.comm, double(a.ticks - t0ticks) / double(tck) / wall * 100.0, double(a.switches - s0) / wall});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.cpu > y.cpu || (x.cpu == y.cpu && x.wakeups > y.wakeups); });
  std::printf("  per thread       (tid, name, %% of one core, context switches per second)\n");
  for (const auto& r : rows)
    std::printf("    %7d %-16s %6.2f %%  %7.1f /s%s\n", r.tid, r.comm.c_str(), r.cpu, r.wakeups,
                r.tid == pid ? "  (main thread)" : "");
  std::fflush(stdout);

  stopProgram();
  if (o.keep)
    std::printf("folder kept: %s\n", dir.c_str());
  else
    fs::remove_all(dir, ec);
  return 0;
}
