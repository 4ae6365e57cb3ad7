// Remote shell datagrams: requests (the simulated device's side), status replies, chunks and acknowledgements,
// and the output's line assembly.
#include <cstddef>
#include <cstdint>

#include "net/remote_shell_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> d(data, size);
  (void)net::ParseShellRequest(d);
  (void)net::ParseShellStatus(d);
  (void)net::ParseShellAck(d);
  if (auto c = net::ParseShellChunk(d)) {
    if (c->output.data() + c->output.size() > data + size) __builtin_trap();
    net::ShellLineAssembler a;
    a.feed(c->output);
  }
  return 0;
}
