// Kill during write: for every file the program writes, a child process writes it over and over (two contents
// in turn) and is killed at many points; the file afterwards is the old or the new one whole, and it loads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/alarms/alarm_mask.h"
#include "app/journal/event_journal.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/users/users_db.h"
#include "common/IniFile.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"
#include "net/rhost_file.h"
#include "platform/KeyStore.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kKills = 40;

Bytes file(const std::string& p) { return common::readWholeFile(p).value_or(Bytes{}); }

// Runs `write(i)` for i = 0, 1, 2, ... in a child until it is killed after a random delay of up to `maxUs`;
// `check` then looks at the files. The delays spread the kills over every step of a write.
void killAtManyPoints(const std::function<void(unsigned)>& write, const std::function<void(int round)>& check,
                      int maxUs = 4000) {
  std::mt19937 rng(12345);
  for (int round = 0; round < kKills; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned i = 0;; ++i) write(i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % maxUs));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    check(round);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

class KillDuringWrite : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  // The two contents a writer alternates between, taken from the real writer.
  template <class W>
  std::pair<Bytes, Bytes> contents(const std::string& path, W write) {
    write(1u);
    Bytes b = file(path);
    write(0u);
    Bytes a = file(path);
    EXPECT_NE(a, b);
    return {a, b};
  }
};

TEST_F(KillDuringWrite, AtomicFilesAreOldOrNewWholeAndLoad) {
  struct Case {
    const char* file;
    std::function<void(const std::string& path, unsigned i)> write;
    std::function<bool(const std::string& path)> loads;
  };
  const Case cases[] = {
      {"linkoscope.ini",
       [](const std::string& p, unsigned i) {
         common::IniFile ini(p);
         ini.reload();
         ini.writeString("Main", "ProfilePath", i % 2 ? std::string(300, 'b') : "a");
         ini.writeInteger("Main", "Top", i % 2);
         ini.commit();
       },
       [](const std::string& p) { common::IniFile ini(p); return ini.reload(); }},
      {"connect.dat",
       [](const std::string& p, unsigned i) {
         std::vector<net::ConnectionRecord> r(i % 2 ? 3 : 1);
         for (std::size_t k = 0; k < r.size(); ++k) r[k].linkName = "link" + std::to_string(k);
         net::SaveConnectDat(p, r);
       },
       [](const std::string& p) { std::vector<net::ConnectionRecord> r; return net::LoadConnectDat(p, r) && !r.empty(); }},
      {"rhost.dat",
       [](const std::string& p, unsigned i) {
         std::vector<net::RhostRecord> r(i % 2 ? 200 : 2);
         for (std::size_t k = 0; k < r.size(); ++k) r[k].externalIp = {10, 0, 0, std::uint8_t(k)};
         net::SaveRhostDat(p, r);
       },
       [](const std::string& p) { std::vector<net::RhostRecord> r; return net::LoadRhostDat(p, r).ok && !r.empty(); }},
      {"keystore.dat",
       [](const std::string& p, unsigned i) {
         platform::KeyStore ks(p.substr(0, p.rfind('/')));
         ks.write("Data", std::vector<std::uint8_t>(i % 2 ? 80 : 16, std::uint8_t(i % 2)));
       },
       [](const std::string& p) {
         std::vector<std::uint8_t> d;
         return platform::KeyStore(p.substr(0, p.rfind('/'))).read("Data", d) == platform::KeyStore::Status::Ok;
       }},
      {"alarm_mask.cfg",
       [](const std::string& p, unsigned i) {
         app::DeviceTables t;
         t.allocate(i % 2 ? 40 : 2);
         for (std::size_t k = 1; k < t.AlarmMaskTable.size(); ++k) t.AlarmMaskTable[k].type_code = 7;
         std::string e;
         app::SaveAlarmMaskFile(p, t, &e);
       },
       [](const std::string& p) { return common::readWholeFile(p).has_value(); }},
      {"pr_info.txt",
       [](const std::string& p, unsigned i) { app::writePrInfo(p, i % 2 ? "Сеть диспетчерская" : "Сеть"); },
       [](const std::string& p) { return app::readProfileName(p).has_value(); }},
  };
  for (const auto& c : cases) {
    const std::string path = at(c.file);
    // Plain references: clang 14 does not let a lambda capture a structured binding.
    const auto versions = contents(path, [&](unsigned i) { c.write(path, i); });
    const Bytes& a = versions.first;
    const Bytes& b = versions.second;
    killAtManyPoints([&](unsigned i) { c.write(path, i); },
                     [&](int round) {
                       const Bytes now = file(path);
                       ASSERT_TRUE(now == a || now == b) << c.file << " torn at round " << round << ": "
                                                         << now.size() << " bytes";
                       ASSERT_TRUE(c.loads(path)) << c.file;
                     });
  }
}

TEST_F(KillDuringWrite, UsersFileAndItsBackupAreOldOrNewWhole) {
  app::UsersDbConfig cfg;
  cfg.folder = at("users");
  cfg.key.fill(0x42);
  cfg.visitorName = "guest";
  cfg.visitorPassword = "guest";
  app::UsersDb db;
  db.configure(cfg);
  ASSERT_EQ(db.OpenUsersDb(), 1);
  auto toggle = [&](unsigned i) {
    if (i % 2) db.AddUser("oper", "secret", 1);
    else db.DeleteUser("oper");
  };
  const auto versions = contents(db.sdiPath(), toggle);
  const Bytes& a = versions.first;
  const Bytes& b = versions.second;
  // Deleting leaves a free slot behind: the file after a later add or delete is one of these (or the first
  // file before the slot existed).
  const Bytes first = file(db.sdiPath());
  killAtManyPoints(toggle, [&](int round) {
    for (const std::string& p : {db.sdiPath(), db.savPath()}) {
      const Bytes now = file(p);
      ASSERT_TRUE(now == a || now == b || now == first) << p << " torn at round " << round;
    }
    std::vector<app::ListedUser> users;
    ASSERT_TRUE(db.ListUsers(users));
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.front().name, "guest");
  });
}

TEST_F(KillDuringWrite, JournalDayFileKeepsEveryCountedRecord) {
  const std::string dir = at("Event_logs");
  std::tm date{};
  date.tm_year = 2026 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 15;
  const std::string path = app::dayFilePath(dir, 2026, 12, 15);
  auto append = [&](unsigned i) {
    app::EventJournalRecord rec;
    rec.deviceId = i;
    rec.time = 1765800000 + i;
    rec.setText("event " + std::to_string(i));
    app::appendEventToDayFile(dir, rec, date);
  };
  append(0);
  std::size_t seen = 1;
  killAtManyPoints(append, [&](int round) {
    auto now = app::readDayFile(path);
    ASSERT_TRUE(now.has_value()) << "round " << round;
    ASSERT_GE(now->records.size(), seen) << "records lost at round " << round;
    for (const auto& r : now->records) ASSERT_EQ(r.eventText(), "event " + std::to_string(r.deviceId));
    seen = now->records.size();
    // The next append after the kill goes in whole.
    const auto out = app::appendEventToDayFile(dir, now->records.back(), date);
    ASSERT_TRUE(out.stored) << out.error;
    ASSERT_FALSE(out.setAside);
    seen += 1;
  });
}

}  // namespace
