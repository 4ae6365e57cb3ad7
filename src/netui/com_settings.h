// The COM side of the settings window: the candidate's link dialog and its COM block, the link's editing from
// the connection list, the deletion of every COM host with the link, and the COM host page.
#pragma once

#include "net/ConnectionRecord.h"

namespace netui {

class TwndConnections;
class Tfrm_comm_tune;
class TfrmCommEditHost;
class CommHostsPage;

struct ComSettingsDialogs {
  Tfrm_comm_tune* link = nullptr;
  TfrmCommEditHost* host = nullptr;
  CommHostsPage* page = nullptr;
};

// Sets the window's COM hooks (keeping the other kinds' hooks) and makes the two editors as its children.
ComSettingsDialogs installComSettings(TwndConnections& window, net::ConnectionTable& table);

}  // namespace netui
