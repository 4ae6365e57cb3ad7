// Remote shell requests, replies, chunks and acknowledgements, and the output's line assembly.
#include "net/remote_shell_codec.h"

namespace net {

// Turns remote shell requests, status replies, output chunks and acknowledgements into bytes and
// back, and joins output chunks into text lines. Each parser checks the kind byte and the length
// and returns nullopt on a mismatch, so the result must be tested before a field is read. The
// builders for status, chunk and acknowledgement take the short or long form that the parsers
// report. User and password must hold no zero byte, since a zero ends each of them in the request.
std::vector<std::uint8_t> BuildShellRequest(std::string_view user, std::string_view password,
                                            std::string_view command) {
  std::vector<std::uint8_t> out{1, 0, 0, 0};
  out.insert(out.end(), user.begin(), user.end());
  out.push_back(0);
  out.insert(out.end(), password.begin(), password.end());
  out.push_back(0);
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

std::optional<ShellRequest> ParseShellRequest(std::span<const std::uint8_t> d) {
  // Four header bytes and two terminators make 6 the shortest request, with user, password and
  // command all empty.
  if (d.size() < 6 || d[0] != 1) return std::nullopt;
  ShellRequest r;
  std::size_t at = 4;
  auto text = [&](std::string& out) {
    const std::size_t start = at;
    while (at < d.size() && d[at] != 0) ++at;
    // A field with no zero before the end of the datagram is refused; only the command runs to the
    // end without one.
    if (at >= d.size()) return false;
    out.assign(reinterpret_cast<const char*>(d.data() + start), at - start);
    ++at;
    return true;
  };
  if (!text(r.user) || !text(r.password)) return std::nullopt;
  r.command.assign(reinterpret_cast<const char*>(d.data() + at), d.size() - at);
  return r;
}

std::optional<ShellStatus> ParseShellStatus(std::span<const std::uint8_t> d) {
  if (d.size() < 2 || d[0] != 1) return std::nullopt;
  ShellStatus s;
  s.status = d[1];
  if (d.size() > 2) {
    s.form = ShellAckForm::Long;
    s.transferId = d[2];
  }
  return s;
}

std::vector<std::uint8_t> BuildShellStatus(std::uint8_t status, ShellAckForm form, std::uint8_t transferId) {
  if (form == ShellAckForm::Short) return {1, status};
  return {1, status, transferId};
}

std::optional<ShellChunk> ParseShellChunk(std::span<const std::uint8_t> d) {
  if (d.empty() || (d[0] != 2 && d[0] != 3)) return std::nullopt;
  ShellChunk c;
  c.form = d[0] == 2 ? ShellAckForm::Short : ShellAckForm::Long;
  // The count sits at byte 3 or 5 and the output right after it: a 10-byte short chunk claiming 20
  // bytes yields min(20, 6) = 6. The result is a view into d, so d's buffer must outlive it.
  const std::size_t nAt = d[0] == 2 ? 3 : 5;
  if (d.size() <= nAt) return std::nullopt;
  const std::size_t start = nAt + 1;
  const std::size_t n = std::min<std::size_t>(d[nAt], d.size() - start);
  c.output = d.subspan(start, n);
  return c;
}

std::vector<std::uint8_t> BuildShellChunk(ShellAckForm form, std::span<const std::uint8_t> output) {
  const std::size_t n = std::min<std::size_t>(output.size(), 255);
  std::vector<std::uint8_t> out;
  if (form == ShellAckForm::Short) out = {2, 0, 0, std::uint8_t(n)};
  else out = {3, 0, 0, 0, 0, std::uint8_t(n)};
  out.insert(out.end(), output.begin(), output.begin() + n);
  return out;
}

std::vector<std::uint8_t> BuildShellAck(ShellAckForm form, std::uint8_t transferId, std::uint32_t r) {
  // The short form keeps 16 bits of the count, the long one 24: 70000 goes out in the short form
  // as 0x70, 0x11 and reads back as 4464.
  if (form == ShellAckForm::Short) return {2, std::uint8_t(r), std::uint8_t(r >> 8), 'P'};
  return {3, transferId, std::uint8_t(r), std::uint8_t(r >> 8), std::uint8_t(r >> 16), 'P'};
}

std::optional<ShellAck> ParseShellAck(std::span<const std::uint8_t> d) {
  ShellAck a;
  if (d.size() == 4 && d[0] == 2 && d[3] == 'P') {
    a.received = std::uint32_t(d[1]) | std::uint32_t(d[2]) << 8;
    return a;
  }
  if (d.size() == 6 && d[0] == 3 && d[5] == 'P') {
    a.form = ShellAckForm::Long;
    a.transferId = d[1];
    a.received = std::uint32_t(d[2]) | std::uint32_t(d[3]) << 8 | std::uint32_t(d[4]) << 16;
    return a;
  }
  return std::nullopt;
}

void ShellLineAssembler::feed(std::span<const std::uint8_t> output) {
  if (m_lines.empty()) m_lines.emplace_back();
  // The open line is moved out and put back at each LF and at the end, so "AB", CR, LF, "C"
  // followed by a chunk "D" leaves the lines "AB" and "CD".
  std::string current = std::move(m_lines.back());
  for (std::uint8_t b : output) {
    if (b == 13) continue;
    if (b == 10) {
      m_lines.back() = std::move(current);
      m_lines.emplace_back();
      current.clear();
      continue;
    }
    current.push_back(char(b));
  }
  m_lines.back() = std::move(current);
}

}  // namespace net
