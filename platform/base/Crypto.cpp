#include "platform/base/Crypto.h"

#include <openssl/evp.h>

#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {

// The digest is looked up in the provider once per process, and each thread keeps one context:
// an implicit lookup and a fresh context on every call cost more than hashing a phone number.
const EVP_MD* md5Algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

EVP_MD_CTX* threadDigestContext() {
  thread_local std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  return ctx.get();
}

}  // namespace

Md5Digest md5Digest(std::string_view bytes) {
  Md5Digest digest{};
  unsigned int size = 0;
  const EVP_MD* md = md5Algorithm();
  EVP_MD_CTX* ctx = threadDigestContext();
  const bool ok = md && ctx && EVP_DigestInit_ex2(ctx, md, nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1 && size == digest.size();
  if (!ok) {
    // Only a broken crypto library gets here; an all-zero digest is never a valid answer for real
    // input, so callers comparing digests simply find no match.
    logError("Crypto", "MD5 digest failed");
    digest.fill(0);
  }
  return digest;
}

std::string hexString(const std::uint8_t* data, size_t size, bool upperCase) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = upperCase ? kUpper : kLower;
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}

// --- RandomSource ---

std::int64_t RandomSource::nextInt(std::int64_t low, std::int64_t high) {
  if (high <= low) return low;
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  if (span == UINT64_MAX) return static_cast<std::int64_t>(nextU64());
  const std::uint64_t range = span + 1;
  // Rejection sampling keeps the result unbiased and identical across standard libraries.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % range);
  std::uint64_t v;
  do {
    v = nextU64();
  } while (v >= limit);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + v % range);
}

double RandomSource::nextDouble() { return static_cast<double>(nextU64() >> 11) * 0x1.0p-53; }

Bytes RandomSource::nextBytes(size_t count) {
  Bytes out;
  out.reserve(count);
  while (out.size() < count) {
    std::uint64_t v = nextU64();
    for (int i = 0; i < 8 && out.size() < count; ++i, v >>= 8) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

SystemRandom::SystemRandom() {
  std::random_device device;
  std::seed_seq seq{device(), device(), device(), device()};
  engine_.seed(seq);
}

std::uint64_t SystemRandom::nextU64() {
  std::lock_guard lock(mutex_);
  return engine_();
}

SeededRandom::SeededRandom(std::uint64_t seed) : engine_(seed) {}

std::uint64_t SeededRandom::nextU64() {
  std::lock_guard lock(mutex_);
  return engine_();
}

namespace {

std::mutex& randomMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<RandomSource>& randomSlot() {
  static std::shared_ptr<RandomSource> source = std::make_shared<SystemRandom>();
  return source;
}

}  // namespace

std::shared_ptr<RandomSource> currentRandomPtr() {
  std::lock_guard lock(randomMutex());
  return randomSlot();
}

RandomSource& currentRandom() {
  // The installed source is kept alive by the slot until replaced; tests replace it only while no
  // other thread draws numbers.
  return *currentRandomPtr();
}

void setCurrentRandom(std::shared_ptr<RandomSource> source) {
  std::lock_guard lock(randomMutex());
  randomSlot() = source ? std::move(source) : std::make_shared<SystemRandom>();
}

ScopedSeededRandom::ScopedSeededRandom(std::uint64_t seed) : previous_(currentRandomPtr()) {
  setCurrentRandom(std::make_shared<SeededRandom>(seed));
}

ScopedSeededRandom::~ScopedSeededRandom() { setCurrentRandom(previous_); }

}  // namespace zuvo::platform
