// The remote shell datagrams on UDP 15429: the request (kind 1: user, password and command, Windows-1251), the
// status reply, the output chunks in their short (kind 2) and long (kind 3) forms, and the acknowledgements
// that carry the count of output bytes received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr std::uint16_t kRemoteShellPort = 15429;

enum class ShellAckForm : std::uint8_t { Short = 1, Long = 2 };

// {1, 0, 0, 0}, user, 0, password, 0, command (its zero not sent).
std::vector<std::uint8_t> BuildShellRequest(std::string_view user, std::string_view password,
                                            std::string_view command);
struct ShellRequest {
  std::string user, password, command;
};
std::optional<ShellRequest> ParseShellRequest(std::span<const std::uint8_t> d);

struct ShellStatus {
  std::uint8_t status = 0;
  ShellAckForm form = ShellAckForm::Short;  // a 2-byte reply: short; longer: long with the transfer id
  std::uint8_t transferId = 0;
};
std::optional<ShellStatus> ParseShellStatus(std::span<const std::uint8_t> d);
std::vector<std::uint8_t> BuildShellStatus(std::uint8_t status, ShellAckForm form, std::uint8_t transferId);

// A chunk's output, bounded by the datagram: n is cut to the bytes that came.
struct ShellChunk {
  ShellAckForm form = ShellAckForm::Short;
  std::span<const std::uint8_t> output;
};
std::optional<ShellChunk> ParseShellChunk(std::span<const std::uint8_t> d);
// At most 255 output bytes.
std::vector<std::uint8_t> BuildShellChunk(ShellAckForm form, std::span<const std::uint8_t> output);

// Short: {2, r & 0xFF, r >> 8 & 0xFF, 'P'}; long: {3, id, r & 0xFF, r >> 8, r >> 16, 'P'}.
std::vector<std::uint8_t> BuildShellAck(ShellAckForm form, std::uint8_t transferId, std::uint32_t received);
struct ShellAck {
  ShellAckForm form = ShellAckForm::Short;
  std::uint8_t transferId = 0;
  std::uint32_t received = 0;
};
std::optional<ShellAck> ParseShellAck(std::span<const std::uint8_t> d);

// The output memo's lines as chunks arrive: CR dropped, LF ends the line, a line goes on in the next chunk.
class ShellLineAssembler {
 public:
  // Bytes into the last line (Windows-1251 bytes are kept as they are).
  void feed(std::span<const std::uint8_t> output);
  // The lines so far; the last one is the line being written.
  const std::vector<std::string>& lines() const { return m_lines; }
  std::vector<std::string>& lines() { return m_lines; }
  void addLine(std::string line) { m_lines.push_back(std::move(line)); }
  void clear() { m_lines.clear(); }

 private:
  std::vector<std::string> m_lines;
};

}  // namespace net
