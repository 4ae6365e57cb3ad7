// The console window on the sample profile, offscreen, for the window suites: the profile written to a
// temporary folder, the device table loaded, the gate, boxes and questions caught.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTableWidget>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "tools/lib/sim_profile_generator.h"

// The console window's seams to a profile folder and its device table: the gate kept here, the boxes and
// questions caught (a question is answered with `answer`).
struct ConsoleWindowSeams {
  std::optional<common::DeviceRecord> gate;
  QStringList boxes, questions;
  bool answer = false;
  void wire(dispatch::Tfrm_DS_CONTROL& w, const std::string& dir, const app::DeviceTables& tables) {
    w.devCfgPath = [&dir] { return dir + "/DevCfg"; };
    w.deviceTable = [&tables] { return tables.DeviceTable; };
    w.setEngineGate = [this](std::optional<common::DeviceRecord> g) { gate = g; };
    w.engineHasGate = [this] { return gate.has_value(); };
    w.messageBox = [this](const QString& t, const QString&, std::uint32_t) { boxes << t; };
    w.confirm = [this](const QString& t, const QString&) {
      questions << t;
      return answer;
    };
  }
};

class ConsoleWindowRig : public ConsoleWindowSeams {
 protected:
  // Call from SetUp: `prefix` names the temporary folder.
  void rigUp(const char* prefix) {
    namespace fs = std::filesystem;
    dir = (fs::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    ASSERT_TRUE(app::LoadProfileConfig(app::profileConfigFilesIn(dir), tables).loaded);
    app::SetCurrentUser("operator", 1);
    wire(w, dir, tables);
    // As the main window's console button does before it shows the console.
    ASSERT_EQ(w.LoadDsControlIni(false), 1);
  }
  void rigDown() {
    w.close();
    app::SetCurrentUser("", 0);
    std::filesystem::remove_all(dir);
  }
  template <class T>
  T* child(const char* name) {
    auto* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
  }
  // Shows the console and lets it lay its tiles out again once its panels have their places (the member grid
  // of the sample's first group then has two columns at least).
  void showSettled() {
    w.show();
    auto* tiles = w.findChild<QTableWidget*>(QStringLiteral("sgUserGroup"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tiles && tiles->columnCount() < 2 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  int eventCount(int code) {
    int n = 0;
    for (const auto& r : w.state().journal.rows()) n += r.code == code;
    return n;
  }

  std::string dir;
  app::SimNetworkFiles files = app::makeSimNetwork([] {
    app::SimNetworkLayout s;
    s.comHost = false;
    return s;
  }());
  app::DeviceTables tables;
  dispatch::Tfrm_DS_CONTROL w;
};
