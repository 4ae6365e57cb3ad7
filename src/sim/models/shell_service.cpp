// The simulated devices' remote shell on UDP 15429. A request names a user, a password and one command line;
// the device answers with a status and streams the command's output in chunks of up to 200 bytes, each sent
// once the program has acknowledged the bytes before it (a lost chunk is sent again when the acknowledgement
// repeats the count).
//
// Choices of the simulated device: the user and password are those of simulate.ini (status 3 otherwise); an
// empty command gets status 1, an unknown one status 4. Output of at most 255 bytes uses the short forms
// (2-byte status, kind 2 chunks), longer output the long forms with a transfer id. The commands:
//   help            the list of commands
//   uname           the device's name, type code and versions
//   date            the device's clock
//   echo TEXT       TEXT
//   ls [FOLDER]     the device's files (names, sizes), "\" between folders
//   cat FILE        a file's text (at most 64 KiB)
//   seq N           the numbers 1 to N, one a line (N at most 100000)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/fftp_listing.h"
#include "net/remote_shell_codec.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 200;
constexpr std::size_t kMaxOutput = 1 << 20;

struct ShellSession {
  std::string output;  // Windows-1251
  ShellAckForm form = ShellAckForm::Short;
  std::uint8_t transferId = 0;
  bool active = false;
};

struct ShellState {
  std::map<std::string, ShellSession> sessions;  // by device name
  std::uint8_t nextTransfer = 1;
};

std::string lower(std::string s) {
  for (auto& c : s) c = char(common::cp1251Lower(std::uint8_t(c)));
  return s;
}

// The device folder of a shell argument ("", "\", "a\b"), or nothing when it would leave the device's folder.
std::optional<std::string> devicePath(const std::string& root, const std::string& arg) {
  std::string path = root;
  std::size_t start = 0;
  while (start <= arg.size()) {
    std::size_t end = arg.find('\\', start);
    if (end == std::string::npos) end = arg.size();
    const std::string part = arg.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (ListedNameProblem(part)) return std::nullopt;
    path = common::joinPath(path, common::cp1251ToUtf8(part));
  }
  return path;
}

// The command's output, or nothing for an unknown command.
std::optional<std::string> run(Simulator& s, const SimDevice& d, const std::string& line) {
  std::string cmd = line, arg;
  const std::size_t sp = line.find(' ');
  if (sp != std::string::npos) {
    cmd = line.substr(0, sp);
    arg = line.substr(line.find_first_not_of(' ', sp) == std::string::npos ? line.size()
                                                                            : line.find_first_not_of(' ', sp));
  }
  cmd = lower(cmd);
  char buf[160];
  if (cmd == "help")
    return std::string("help, uname, date, echo TEXT, ls [FOLDER], cat FILE, seq N\r\n");
  if (cmd == "uname") {
    // Each version word with its reading (major in the low byte, minor in the high byte), as the program shows it.
    std::snprintf(buf, sizeof buf, " type %u, hardware 0x%04X (%u.%u), software 0x%04X (%u.%u)\r\n", d.type, d.hard,
                  d.hard & 0xFFu, unsigned(d.hard >> 8), d.soft, d.soft & 0xFFu, unsigned(d.soft >> 8));
    return d.name + buf;
  }
  if (cmd == "date") {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S\r\n", &t);
    return std::string(buf);
  }
  if (cmd == "echo") return arg + "\r\n";
  if (cmd == "seq") {
    char* end = nullptr;
    const long n = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end || n < 0 || n > 100000) return std::string("seq: N from 0 to 100000\r\n");
    std::string out;
    for (long i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
    return out;
  }
  const std::string root = s.filesFolder(d);
  if (cmd == "ls" || cmd == "dir") {
    auto path = devicePath(root, arg);
    std::error_code ec;
    if (!path || !fs::is_directory(*path, ec)) return arg + ": нет такого каталога\r\n";
    std::vector<std::string> rows;
    for (const auto& e : fs::directory_iterator(*path, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_directory(ec)) std::snprintf(buf, sizeof buf, "%12s  ", "<DIR>");
      else std::snprintf(buf, sizeof buf, "%12ju  ", std::uintmax_t(e.file_size(ec)));
      rows.push_back(buf + common::utf8ToCp1251(name) + "\r\n");
    }
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return a.substr(14) < b.substr(14);
    });
    std::string out;
    for (const auto& r : rows) out += r;
    return out;
  }
  if (cmd == "cat") {
    auto path = devicePath(root, arg);
    std::error_code ec;
    if (arg.empty() || !path || !fs::is_regular_file(*path, ec)) return arg + ": нет такого файла\r\n";
    auto bytes = common::readWholeFile(*path);
    if (!bytes) return arg + ": ошибка чтения\r\n";
    std::string out(bytes->begin(), bytes->begin() + long(std::min<std::size_t>(bytes->size(), 64 * 1024)));
    return out;
  }
  return std::nullopt;
}

void sendChunk(Simulator& s, SimDevice& d, const SimServiceRequest& req, ShellSession& ss, std::uint32_t from) {
  if (!ss.active || from >= ss.output.size()) {
    ss.active = ss.active && from < ss.output.size();
    return;
  }
  const std::size_t n = std::min(kChunk, ss.output.size() - from);
  auto out = std::span(reinterpret_cast<const std::uint8_t*>(ss.output.data()) + from, n);
  s.sendServiceReply(d, req, BuildShellChunk(ss.form, out));
}

}  // namespace

void RegisterSimShellService(Simulator& s) {
  auto state = std::make_shared<ShellState>();
  s.registerService(kRemoteShellPort, [&s, state](SimDevice& d, const SimServiceRequest& req) {
    ShellSession& ss = state->sessions[d.name];
    if (auto ack = ParseShellAck(req.payload)) {
      if (ack->form != ss.form || (ack->form == ShellAckForm::Long && ack->transferId != ss.transferId)) return;
      sendChunk(s, d, req, ss, ack->received);
      return;
    }
    auto r = ParseShellRequest(req.payload);
    if (!r) return;
    ss = ShellSession{};
    auto status = [&](std::uint8_t st, ShellAckForm form) {
      s.sendServiceReply(d, req, BuildShellStatus(st, form, ss.transferId));
    };
    if (r->user != s.shellUser() || r->password != s.shellPassword()) return status(3, ShellAckForm::Short);
    if (r->command.find_first_not_of(' ') == std::string::npos) return status(1, ShellAckForm::Short);
    const std::string line = r->command.substr(r->command.find_first_not_of(' '));
    auto out = run(s, d, line);
    if (!out) return status(4, ShellAckForm::Short);
    if (out->size() > kMaxOutput) out->resize(kMaxOutput);
    ss.output = std::move(*out);
    ss.active = true;
    if (ss.output.size() > 255) {
      ss.form = ShellAckForm::Long;
      ss.transferId = state->nextTransfer;
      state->nextTransfer = std::uint8_t(state->nextTransfer == 255 ? 1 : state->nextTransfer + 1);
    }
    status(0, ss.form);
  });
}

}  // namespace net::sim
