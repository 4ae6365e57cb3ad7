// The users step of start-up, the login and "Сменить пользователя", and the users settings window.
#pragma once

#include <cstdint>
#include <string>

#include "common/IniFile.h"
#include "common/crypto.h"

class QWidget;

namespace app {

// Settings of the users step, section "Users" of the settings file (read before the rest of the settings):
//   Key = 64 hex digits (the 32-byte AES key of the users file and of the stored link credentials),
//   CredentialIv = 32 hex digits (the credentials' initialisation vector),
//   VisitorName, VisitorPassword = the built-in visitor account of a new users file.
// A missing or malformed value takes its default.
struct UsersSettings {
  common::AesKey256 key{};
  common::AesIv credentialIv{};
  std::string visitorName;
  std::string visitorPassword;
};
UsersSettings DefaultUsersSettings();
UsersSettings ReadUsersSettings(const common::IniFile& ini);

// Configures usersDb() and the cipher keys from the settings file and the BIOS identification.
void ConfigureUsers(const std::string& programFolder, const std::string& settingsPath,
                    const std::string& dmiFolder = "/sys/class/dmi/id");

// Reads the administrator record or, at the first start, asks for the administrator's password.
// 1 created in this call; 0 read; -1 the operator cancelled (the program ends).
int LoadAdminRecord(QWidget* parent);
// Runs usersDb().OpenUsersDb() with its messages shown.
int OpenUsersDb();

// The users step of the main window's show handler, before the settings file and the profile:
// LoadAdminRecord, OpenUsersDb (an error shown with owner `parent`), then the first user (the
// administrator right after the first start, else the visitor with level 0). False: the program must end
// (the caller closes the main window, queued). The first overload takes the program folder, the settings
// file and the BIOS folder (tests); the second uses platform::programFolder() and its settings file.
bool RunUsersStartup(QWidget* parent, const std::string& programFolder, const std::string& settingsPath,
                     const std::string& dmiFolder = "/sys/class/dmi/id");
bool RunUsersStartup(QWidget* parent);

// The login dialog and its check. 1 logged in (CurrentUserName, CurrentAccessLevel set); 0 cancelled;
// a negative users-file code otherwise. A failed login leaves the previous user.
int LoginUser(QWidget* parent = nullptr);

// "Сменить пользователя": asks, closes the shown top-level windows except "MainForm" and "wndEventLog",
// runs the login and shows a failure. The caller then writes AccessLevelName(CurrentAccessLevel) into its
// status panel 1. True when a new user logged in.
bool ChangeUser(QWidget* mainForm);

// "Настройка..." until the settings window embeds the users page: the page alone in a modal window.
void ShowUsersSettingsWindow(QWidget* parent);

}  // namespace app
