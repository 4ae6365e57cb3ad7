// The remote shell's request, status replies, chunks, acknowledgements and the output's line assembly.
#include <gtest/gtest.h>

#include "net/remote_shell_codec.h"

namespace {

using namespace net;
using Bytes = std::vector<std::uint8_t>;

// Six fixed bytes hold the header and the zeros that end user and password. The command has no
// terminator and runs to the end of the datagram, so "root", "pw" and "echo hi" take 6 + 4 + 2 + 7
// = 19 bytes.
TEST(RemoteShellCodec, RequestCarriesBothTerminatorsAndNotTheCommands) {
  EXPECT_EQ(BuildShellRequest("", "", "ls"), (Bytes{1, 0, 0, 0, 0, 0, 'l', 's'}));
  const Bytes q = BuildShellRequest("root", "pw", "echo hi");
  EXPECT_EQ(q.size(), 6u + 4 + 2 + 7);
  auto r = ParseShellRequest(q);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user, "root");
  EXPECT_EQ(r->password, "pw");
  EXPECT_EQ(r->command, "echo hi");
  // No zero follows the 'a', so the first string has no end and the parser must return nothing.
  EXPECT_FALSE(ParseShellRequest(Bytes{1, 0, 0, 0, 'a'}));
}

// Two status bytes select the short form. A third byte is the transfer id and selects the long
// form.
TEST(RemoteShellCodec, StatusLengthChoosesTheAcknowledgementForm) {
  auto s = ParseShellStatus(Bytes{1, 0});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->form, ShellAckForm::Short);
  s = ParseShellStatus(Bytes{1, 0, 7});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->form, ShellAckForm::Long);
  EXPECT_EQ(s->transferId, 7);
  // The received count goes out low byte first, in 16 bits in the short form and 24 in the long
  // one.
  EXPECT_EQ(BuildShellAck(ShellAckForm::Short, 0, 0x1234), (Bytes{2, 0x34, 0x12, 'P'}));
  EXPECT_EQ(BuildShellAck(ShellAckForm::Long, 7, 0x123456), (Bytes{3, 7, 0x56, 0x34, 0x12, 'P'}));
  // 70000 does not fit in 16 bits, so the round trip fails unless the third count byte is read.
  auto a = ParseShellAck(BuildShellAck(ShellAckForm::Long, 7, 70000));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->received, 70000u);
  EXPECT_FALSE(ParseShellStatus(Bytes{1}));
}

TEST(RemoteShellCodec, ChunkCountIsBoundedByTheDatagram) {
  // The announced count sits at byte 3 of the short form and byte 5 of the long one.
  const Bytes shortChunk{2, 9, 9, 3, 'a', 'b', 'c'}, longChunk{3, 0, 0, 0, 0, 200, 'x', 'y'};
  auto c = ParseShellChunk(shortChunk);
  ASSERT_TRUE(c);
  EXPECT_EQ(Bytes(c->output.begin(), c->output.end()), (Bytes{'a', 'b', 'c'}));
  c = ParseShellChunk(longChunk);  // announces 200, carries 2
  ASSERT_TRUE(c);
  EXPECT_EQ(c->form, ShellAckForm::Long);
  EXPECT_EQ(c->output.size(), 2u);
  // One byte less than the short header, then a first byte that is neither form.
  EXPECT_FALSE(ParseShellChunk(Bytes{2, 0, 0}));
  EXPECT_FALSE(ParseShellChunk(Bytes{5, 0, 0, 0}));
}

TEST(RemoteShellCodec, LinesAssembleAcrossChunks) {
  struct Case {
    const char* why;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR dropped, LF breaks", {"a\r\nb"}, {"a", "b"}},
      {"a line goes on in the next chunk", {"a", "b\n"}, {"ab", ""}},
      {"CR and LF split apart", {"one\r", "\ntwo\r", "\n"}, {"one", "two", ""}},
      {"empty lines kept", {"\n\nx"}, {"", "", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh assembler for each case, because an unfinished line is carried between feeds. What
    // follows the last LF counts as a line too, so "b\n" leaves a final empty one.
    ShellLineAssembler a;
    for (const auto& ch : c.chunks) a.feed(std::span(reinterpret_cast<const std::uint8_t*>(ch.data()), ch.size()));
    EXPECT_EQ(a.lines(), c.lines);
  }
}

}  // namespace
