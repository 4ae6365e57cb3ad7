// AES-256-CBC without padding and MD5, over libcrypto's EVP interface, with the buffer rules of the users
// file and the stored link credentials.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace common {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAes256KeySize = 32;

using AesKey256 = std::array<std::uint8_t, kAes256KeySize>;
using AesIv = std::array<std::uint8_t, kAesBlockSize>;
using Md5Digest = std::array<std::uint8_t, 16>;

// A CBC chain: key, direction and chaining value. Each buffer runs on a cipher context of its own that lives
// only for that call, so one AesCbcContext may be used from one thread at a time while different
// AesCbcContexts may run on different threads. The chaining value moves on to the last ciphertext block of
// each buffer, so that two buffers in a row form one chain.
struct AesCbcContext {
  std::array<std::uint8_t, kAes256KeySize> key{};
  std::size_t keyLength = 0;  // 16, 24 or 32; 0 = no key set
  bool decrypt = false;  // the direction the key was set for (the call names the direction it runs)
  AesIv chain{};
  ~AesCbcContext();
};

// Key length 16, 24 or 32 bytes; false (and no key) for any other length.
bool AesSetEncryptKey(AesCbcContext& ctx, const std::uint8_t* key, std::size_t keyLength);
bool AesSetDecryptKey(AesCbcContext& ctx, const std::uint8_t* key, std::size_t keyLength);
void AesSetIv(AesCbcContext& ctx, const std::uint8_t* iv16);

// CBC over a buffer of length L, in place. L = 0: nothing, result 0. 0 < L < 16: nothing, result 16 (too
// short for one block). Otherwise the first floor(L/16) blocks are processed and 16*floor(L/16) is returned;
// the last L mod 16 bytes stay as they are (no padding, no ciphertext stealing). Returns 0 and leaves the
// buffer as it was when no key is set or libcrypto fails.
std::size_t AesCbcEncrypt(AesCbcContext& ctx, std::uint8_t* buffer, std::size_t length);
std::size_t AesCbcDecrypt(AesCbcContext& ctx, std::uint8_t* buffer, std::size_t length);

// One block of the cipher (in and out may be the same). False on a bad key length or a libcrypto failure.
bool AesEncryptBlock(const std::uint8_t* in16, std::uint8_t* out16, const std::uint8_t* key, std::size_t keyLength);
bool AesDecryptBlock(const std::uint8_t* in16, std::uint8_t* out16, const std::uint8_t* key, std::size_t keyLength);

// Incremental MD5; Final writes the digest and the context starts again as after Init.
class Md5Context {
 public:
  Md5Context();
  ~Md5Context();
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;
  void Init();
  void Update(std::span<const std::uint8_t> data);
  void Update(std::string_view text);
  Md5Digest Final();

 private:
  void* m_ctx = nullptr;  // EVP_MD_CTX
  bool m_ok = false;
};
Md5Digest Md5Buffer(std::span<const std::uint8_t> data);

// The program's cipher keys: the 32-byte key shared by the users file and the stored credentials, the users
// file's machine initialisation vector and the credentials' own initialisation vector. Set once at start-up
// (before any file is read) and read under a lock, so worker threads may call the wrappers.
struct CipherKeys {
  AesKey256 key{};
  AesIv usersIv{};
  AesIv credentialIv{};
};
void SetCipherKeys(const CipherKeys& keys);
CipherKeys GetCipherKeys();

// Whole sequence for one buffer: key, the initialisation vector from the start, CBC. Lengths as for
// AesCbcEncrypt; the program passes 16- and 80-byte blocks (users) and 256-byte fields (credentials).
std::size_t UsersEncrypt(std::uint8_t* buffer, std::uint16_t length);
std::size_t UsersDecrypt(std::uint8_t* buffer, std::uint16_t length);
std::size_t Socks5EncryptBuffer(std::uint8_t* buffer, std::uint16_t length);
std::size_t Socks5DecryptBuffer(std::uint8_t* buffer, std::uint16_t length);

// The same with explicit keys, for code that keeps its own (tests, the users file object).
std::size_t AesCbcEncryptWith(const AesKey256& key, const AesIv& iv, std::uint8_t* buffer, std::size_t length);
std::size_t AesCbcDecryptWith(const AesKey256& key, const AesIv& iv, std::uint8_t* buffer, std::size_t length);

// Overwrites memory that held a secret in a way the compiler keeps.
void SecureZero(void* p, std::size_t n);

}  // namespace common
