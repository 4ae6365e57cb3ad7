// AES-CBC and MD5 through libcrypto EVP: padding off, whole blocks only, one EVP context per call.
#include "common/crypto.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace common {

namespace {

// Encrypts and decrypts buffers in place with AES-CBC, runs single AES blocks and computes MD5,
// all through libcrypto. The buffer calls end in cbcRun, which carries the chaining value from one
// buffer to the next in the AesCbcContext. A key must be set before the first buffer, and setting
// one leaves the chaining value alone. The users and credentials wrappers take a copy of the
// process-wide keys under a lock and start a new chain on every call.
const EVP_CIPHER* cbcCipher(std::size_t keyLength) {
  switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

const EVP_CIPHER* ecbCipher(std::size_t keyLength) {
  switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// Frees the EVP context on every return path of runCipher; EVP_CIPHER_CTX_free accepts null, so a
// failed allocation needs no case of its own.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

// Runs `n` whole bytes (a multiple of 16) through the cipher into `out`; false on any failure.
bool runCipher(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv, bool encrypt,
               const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  if (!cipher) return false;
  CipherCtx ctx;
  if (!ctx.p) return false;
  if (EVP_CipherInit_ex(ctx.p, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
  // With padding on, encryption would add a block at the end and decryption would hold one back,
  // and the length checks below would then fail.
  if (EVP_CIPHER_CTX_set_padding(ctx.p, 0) != 1) return false;
  int outLen = 0;
  if (EVP_CipherUpdate(ctx.p, out, &outLen, in, static_cast<int>(n)) != 1) return false;
  if (static_cast<std::size_t>(outLen) != n) return false;
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx.p, out + outLen, &tail) != 1 || tail != 0) return false;
  return true;
}

std::size_t cbcRun(AesCbcContext& ctx, std::uint8_t* buffer, std::size_t length, bool encrypt) {
  if (length == 0) return 0;
  // This test comes before the key test, so a short buffer answers 16 even when no key is set.
  // Only the caller's own length tells this 16 from one processed block.
  if (length < kAesBlockSize) return kAesBlockSize;
  if (ctx.keyLength == 0 || !buffer) return 0;
  const std::size_t whole = length / kAesBlockSize * kAesBlockSize;
  // Working in a separate vector leaves both buffer and chain unchanged when libcrypto fails
  // partway.
  std::vector<std::uint8_t> out(whole);
  if (!runCipher(cbcCipher(ctx.keyLength), ctx.key.data(), ctx.chain.data(), encrypt, buffer, out.data(), whole)) {
    SecureZero(out.data(), out.size());
    return 0;
  }
  // The next buffer chains on from the last ciphertext block: the output when encrypting, the input when
  // decrypting.
  const std::uint8_t* lastCipher = (encrypt ? out.data() : buffer) + whole - kAesBlockSize;
  AesIv next{};
  // The block must be saved before the result is copied over buffer: when decrypting, lastCipher
  // points into buffer itself.
  std::copy(lastCipher, lastCipher + kAesBlockSize, next.begin());
  std::copy(out.begin(), out.end(), buffer);
  ctx.chain = next;
  SecureZero(out.data(), out.size());
  return whole;
}

bool setKey(AesCbcContext& ctx, const std::uint8_t* key, std::size_t keyLength, bool decrypt) {
  // The old key goes before the new one is checked, so a refused key leaves the context with none.
  // For the same reason key must not point into ctx.key, which is already wiped when the copy is
  // made.
  SecureZero(ctx.key.data(), ctx.key.size());
  ctx.keyLength = 0;
  if (!key || (keyLength != 16 && keyLength != 24 && keyLength != 32)) return false;
  std::copy(key, key + keyLength, ctx.key.begin());
  ctx.keyLength = keyLength;
  ctx.decrypt = decrypt;
  return true;
}

bool block(const std::uint8_t* in16, std::uint8_t* out16, const std::uint8_t* key, std::size_t keyLength,
           bool encrypt) {
  if (!in16 || !out16 || !key) return false;
  // The result passes through tmp, so out16 keeps its old bytes on failure. ECB has no chaining
  // value, hence the null iv.
  std::uint8_t tmp[kAesBlockSize];
  bool ok = runCipher(ecbCipher(keyLength), key, nullptr, encrypt, in16, tmp, kAesBlockSize);
  if (ok) std::copy(tmp, tmp + kAesBlockSize, out16);
  SecureZero(tmp, sizeof tmp);
  return ok;
}

struct KeyState {
  std::mutex lock;
  CipherKeys keys;
};
// The static is built on first use, and the language makes that step thread-safe, so the mutex
// exists before anyone locks it.
KeyState& keyState() {
  static KeyState s;
  return s;
}

}  // namespace

void SecureZero(void* p, std::size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

AesCbcContext::~AesCbcContext() { SecureZero(key.data(), key.size()); }

bool AesSetEncryptKey(AesCbcContext& ctx, const std::uint8_t* key, std::size_t keyLength) {
  return setKey(ctx, key, keyLength, false);
}
bool AesSetDecryptKey(AesCbcContext& ctx, const std::uint8_t* key, std::size_t keyLength) {
  return setKey(ctx, key, keyLength, true);
}
// A null iv16 keeps the current chaining value.
void AesSetIv(AesCbcContext& ctx, const std::uint8_t* iv16) {
  if (iv16) std::copy(iv16, iv16 + kAesBlockSize, ctx.chain.begin());
}

std::size_t AesCbcEncrypt(AesCbcContext& ctx, std::uint8_t* buffer, std::size_t length) {
  return cbcRun(ctx, buffer, length, true);
}
std::size_t AesCbcDecrypt(AesCbcContext& ctx, std::uint8_t* buffer, std::size_t length) {
  return cbcRun(ctx, buffer, length, false);
}

bool AesEncryptBlock(const std::uint8_t* in16, std::uint8_t* out16, const std::uint8_t* key, std::size_t keyLength) {
  return block(in16, out16, key, keyLength, true);
}
bool AesDecryptBlock(const std::uint8_t* in16, std::uint8_t* out16, const std::uint8_t* key, std::size_t keyLength) {
  return block(in16, out16, key, keyLength, false);
}

Md5Context::Md5Context() : m_ctx(EVP_MD_CTX_new()) { Init(); }
Md5Context::~Md5Context() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

// m_ok stays true only while each step since the last Init has succeeded. Once it is false,
// updates are skipped and Final returns a digest of zeros.
void Md5Context::Init() {
  m_ok = m_ctx && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_md5(), nullptr) == 1;
}

void Md5Context::Update(std::span<const std::uint8_t> data) {
  if (m_ok && !data.empty()) m_ok = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data.data(), data.size()) == 1;
}

void Md5Context::Update(std::string_view text) {
  Update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Md5Digest Md5Context::Final() {
  Md5Digest out{};
  unsigned int n = 0;
  if (m_ok) EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), out.data(), &n);
  // A finished EVP digest takes no more data until it is initialised again.
  Init();
  return out;
}

Md5Digest Md5Buffer(std::span<const std::uint8_t> data) {
  Md5Context ctx;
  ctx.Update(data);
  return ctx.Final();
}

void SetCipherKeys(const CipherKeys& keys) {
  KeyState& s = keyState();
  std::lock_guard<std::mutex> g(s.lock);
  s.keys = keys;
}

CipherKeys GetCipherKeys() {
  KeyState& s = keyState();
  std::lock_guard<std::mutex> g(s.lock);
  // The copy is made while the lock is held, so the key and both vectors come from the same
  // SetCipherKeys call.
  return s.keys;
}

std::size_t AesCbcEncryptWith(const AesKey256& key, const AesIv& iv, std::uint8_t* buffer, std::size_t length) {
  AesCbcContext ctx;
  AesSetEncryptKey(ctx, key.data(), key.size());
  AesSetIv(ctx, iv.data());
  return AesCbcEncrypt(ctx, buffer, length);
}

// The chain restarts at iv on each call, so a buffer has to be decrypted in the same pieces it was
// encrypted in: 80 bytes encrypted in one call do not come back from five calls of 16.
std::size_t AesCbcDecryptWith(const AesKey256& key, const AesIv& iv, std::uint8_t* buffer, std::size_t length) {
  AesCbcContext ctx;
  AesSetDecryptKey(ctx, key.data(), key.size());
  AesSetIv(ctx, iv.data());
  return AesCbcDecrypt(ctx, buffer, length);
}

namespace {
std::size_t withKeys(bool usersIv, bool encrypt, std::uint8_t* buffer, std::uint16_t length) {
  CipherKeys k = GetCipherKeys();
  const AesIv& iv = usersIv ? k.usersIv : k.credentialIv;
  std::size_t r = encrypt ? AesCbcEncryptWith(k.key, iv, buffer, length) : AesCbcDecryptWith(k.key, iv, buffer, length);
  // k is a local copy of the key and is wiped here; the copy inside the AesCbcContext is wiped by
  // its destructor.
  SecureZero(k.key.data(), k.key.size());
  return r;
}
}  // namespace

std::size_t UsersEncrypt(std::uint8_t* buffer, std::uint16_t length) { return withKeys(true, true, buffer, length); }
std::size_t UsersDecrypt(std::uint8_t* buffer, std::uint16_t length) { return withKeys(true, false, buffer, length); }
std::size_t Socks5EncryptBuffer(std::uint8_t* buffer, std::uint16_t length) {
  return withKeys(false, true, buffer, length);
}
std::size_t Socks5DecryptBuffer(std::uint8_t* buffer, std::uint16_t length) {
  return withKeys(false, false, buffer, length);
}

}  // namespace common
