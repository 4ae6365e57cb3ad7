// AES-256-CBC and MD5 against the published vectors, and the buffer rules of the users file.
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace common;

namespace {

// Two digits make a byte: "6b" gives 6 * 16 + 11 = 107, or 0x6B. An odd last digit is dropped and
// other characters are not checked, so it suits only the constants of these tests.
std::vector<std::uint8_t> hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  // Setting bit 0x20 turns an upper-case letter into lower case, so 'B' and 'b' both give 11.
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(std::uint8_t(nib(s[i]) * 16 + nib(s[i + 1])));
  return out;
}
// The text may hold at most N bytes, since the copy has no bound of its own. Missing bytes at the
// end stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> arr(std::string_view s) {
  auto v = hex(s);
  std::array<std::uint8_t, N> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

const char* kSp800Key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* kSp800Iv = "000102030405060708090a0b0c0d0e0f";
const char* kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* kSp800Cipher =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

}  // namespace

TEST(Aes, Fips197AppendixC3Block) {
  auto key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  auto plain = hex("00112233445566778899aabbccddeeff");
  std::uint8_t out[16];
  ASSERT_TRUE(AesEncryptBlock(plain.data(), out, key.data(), 32));
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), hex("8ea2b7ca516745bfeafc49904b496089"));
  // Source and destination are the same buffer, so the block function may not write output before
  // it has finished with the input.
  ASSERT_TRUE(AesDecryptBlock(out, out, key.data(), 32));  // in place
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16), plain);
  // AES keys have 16, 24 or 32 bytes; a length of 20 is reported by the false result.
  EXPECT_FALSE(AesEncryptBlock(plain.data(), out, key.data(), 20));
}

TEST(AesCbc, Sp800_38aF25EncryptAndF26Decrypt) {
  auto key = hex(kSp800Key), iv = hex(kSp800Iv);
  auto buf = hex(kSp800Plain);
  AesCbcContext enc;
  ASSERT_TRUE(AesSetEncryptKey(enc, key.data(), 32));
  // The IV is set after the key and is the start of the chain; the context carries that chain on
  // from one buffer to the next.
  AesSetIv(enc, iv.data());
  EXPECT_EQ(AesCbcEncrypt(enc, buf.data(), buf.size()), 64u);
  EXPECT_EQ(buf, hex(kSp800Cipher));

  // Decryption has a context of its own, with a key set for that direction, and must start from
  // the same IV to recover the first block.
  AesCbcContext dec;
  ASSERT_TRUE(AesSetDecryptKey(dec, key.data(), 32));
  AesSetIv(dec, iv.data());
  EXPECT_EQ(AesCbcDecrypt(dec, buf.data(), buf.size()), 64u);
  EXPECT_EQ(buf, hex(kSp800Plain));
}

// Two buffers in a row on one context without a new IV form one chain: 32 + 32 bytes give the same
// ciphertext as the 64 bytes at once, in both directions.
TEST(AesCbc, TwoBuffersContinueTheChain) {
  auto key = hex(kSp800Key), iv = hex(kSp800Iv);
  auto buf = hex(kSp800Plain);
  AesCbcContext enc;
  AesSetEncryptKey(enc, key.data(), 32);
  AesSetIv(enc, iv.data());
  EXPECT_EQ(AesCbcEncrypt(enc, buf.data(), 32), 32u);
  // No new IV is set here. The second half chains on the last ciphertext block of the first, which
  // the context has kept.
  EXPECT_EQ(AesCbcEncrypt(enc, buf.data() + 32, 32), 32u);
  EXPECT_EQ(buf, hex(kSp800Cipher));

  AesCbcContext dec;
  AesSetDecryptKey(dec, key.data(), 32);
  AesSetIv(dec, iv.data());
  // Decryption is split 16 + 48 where encryption was split 32 + 32: the pieces need not match as
  // long as each is whole blocks.
  EXPECT_EQ(AesCbcDecrypt(dec, buf.data(), 16), 16u);
  EXPECT_EQ(AesCbcDecrypt(dec, buf.data() + 16, 48), 48u);
  EXPECT_EQ(buf, hex(kSp800Plain));
}

// Lengths that are not whole blocks: only whole blocks are touched, the tail stays as it was.
TEST(AesCbc, LengthRules) {
  auto key = arr<32>(kSp800Key);
  auto iv = arr<16>(kSp800Iv);
  // `result` and `changed` are separate because the returned number is not always the count of
  // bytes changed: a length of 10 returns 16 and changes none.
  struct Case { std::size_t len; std::size_t result; std::size_t changed; const char* why; };
  const Case cases[] = {
      {40, 32, 32, "two whole blocks, 8 tail bytes untouched"},
      {10, 16, 0, "too short for a block: unchanged, result 16"},
      {0, 0, 0, "empty buffer"},
      {16, 16, 16, "one block"},
  };
  for (const Case& c : cases) {
    // The buffer is longer than every tested length, so a write past the given length shows up
    // too. For length 40 the check covers bytes 32 to 47.
    std::vector<std::uint8_t> buf(48);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = std::uint8_t(0xA0 + i);
    const auto before = buf;
    EXPECT_EQ(AesCbcEncryptWith(key, iv, buf.data(), c.len), c.result) << c.why;
    for (std::size_t i = c.changed; i < buf.size(); ++i) EXPECT_EQ(buf[i], before[i]) << c.why << " byte " << i;
    if (c.changed) {
      EXPECT_NE(std::vector<std::uint8_t>(buf.begin(), buf.begin() + c.changed),
                std::vector<std::uint8_t>(before.begin(), before.begin() + c.changed)) << c.why;
      EXPECT_EQ(AesCbcDecryptWith(key, iv, buf.data(), c.len), c.result) << c.why;
      EXPECT_EQ(buf, before) << c.why;
    }
  }
  // The 40-byte case agrees with the published vector on its first two blocks.
  auto buf = hex(kSp800Plain);
  buf.resize(40);
  AesCbcEncryptWith(key, iv, buf.data(), 40);
  // Offsets in the constants count hex digits, two to a byte: 64 digits are the first 32 bytes,
  // and the 16 digits from 64 on are the tail bytes 32 to 39.
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 32), hex(std::string(kSp800Cipher).substr(0, 64)));
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 32, buf.end()), hex(std::string(kSp800Plain).substr(64, 16)));
}

TEST(AesCbc, NoKeyDoesNothing) {
  AesCbcContext ctx;
  std::uint8_t buf[32] = {1, 2, 3};
  // Without a key the call reports 0 bytes and leaves the buffer as it was, so data can be told
  // from ciphertext by the result.
  EXPECT_EQ(AesCbcEncrypt(ctx, buf, 32), 0u);
  EXPECT_EQ(buf[0], 1);
  EXPECT_FALSE(AesSetEncryptKey(ctx, buf, 31));
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case { const char* text; const char* digest; };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    auto d = Md5Buffer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.end()), hex(c.digest)) << '"' << t << '"';
    // Fed in pieces across the 64-byte block boundary, the digest is the same.
    Md5Context ctx;
    // 64 is not a multiple of 7, so in the 80-character text the piece at offset 63 covers bytes
    // 63 to 69 and spans two blocks. For the empty text the loop does not run, and Final works
    // without any Update.
    for (std::size_t i = 0; i < t.size(); i += 7) ctx.Update(std::string_view(t).substr(i, 7));
    EXPECT_EQ(ctx.Final(), d) << '"' << t << '"';
  }
}

// The wrappers restart from their own IV for every buffer, and the credential wrappers are safe to call from
// several threads at once.
TEST(CipherWrappers, RestartPerBufferAndThreads) {
  // The keys are shared by the whole process, so they are saved here and put back at the end for
  // the tests that follow.
  CipherKeys saved = GetCipherKeys();
  CipherKeys k;
  k.key = arr<32>(kSp800Key);
  k.usersIv = arr<16>(kSp800Iv);
  // Has to differ from usersIv, because the comparison below expects the same plain bytes to
  // encrypt differently under the two.
  k.credentialIv = arr<16>("0fcbe43a4a730a4ac6326f793beae681");
  SetCipherKeys(k);

  auto a = hex(kSp800Plain);
  EXPECT_EQ(UsersEncrypt(a.data(), 64), 64u);
  EXPECT_EQ(a, hex(kSp800Cipher));
  auto b = hex(kSp800Plain);
  EXPECT_EQ(UsersEncrypt(b.data(), 16), 16u);  // a second call starts from the IV again
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 16), hex(std::string(kSp800Cipher).substr(0, 32)));
  UsersDecrypt(a.data(), 64);
  EXPECT_EQ(a, hex(kSp800Plain));

  // The reference is made before any thread starts, and the threads only read it.
  std::vector<std::uint8_t> ref(256, 0x5A);
  Socks5EncryptBuffer(ref.data(), 256);
  EXPECT_NE(ref, std::vector<std::uint8_t>(256, 0x5A));
  {
    std::vector<std::uint8_t> other(256, 0x5A);
    UsersEncrypt(other.data(), 256);
    EXPECT_NE(other, ref) << "credential IV differs from the users IV";
  }
  std::vector<std::thread> threads;
  // One int for each thread, not a vector<bool>, whose packed bits would make neighbouring writes
  // a data race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      // Each round uses its own buffer. If calls shared one running chain, a call from another
      // thread would shift it and the ciphertext would no longer equal the reference.
      for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> f(256, 0x5A);
        Socks5EncryptBuffer(f.data(), 256);
        good = good && f == ref;
        Socks5DecryptBuffer(f.data(), 256);
        good = good && f == std::vector<std::uint8_t>(256, 0x5A);
      }
      ok[t] = good;
    });
  }
  // All threads must end before their results are read and before the keys are changed back.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
  SetCipherKeys(saved);
}
