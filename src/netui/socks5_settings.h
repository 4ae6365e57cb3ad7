// The SOCKS5 side of the settings window: the candidate's server dialog, the duplicate-server check, the server
// block with its encrypted credentials, the deletion of a server's hosts, the details rows and the host page.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "net/ConnectionRecord.h"

namespace netui {

class TwndConnections;
class Tfrm_socks5_tune;
class Tw_ed_socks5_host;

// The details rows of a SOCKS5 connection (empty without its server block).
std::vector<std::pair<QString, QString>> socks5DetailsRows(const net::ConnectionRecord& rec);

struct Socks5SettingsDialogs {
  Tfrm_socks5_tune* server = nullptr;
  Tw_ed_socks5_host* host = nullptr;
};

// Sets the window's SOCKS5 hooks (keeping the other kinds' hooks) and makes the two dialogs as its children.
Socks5SettingsDialogs installSocks5Settings(TwndConnections& window, net::ConnectionTable& table);

}  // namespace netui
