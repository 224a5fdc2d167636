#pragma once
// Digests and randomness. MD5 is for identifiers and the hashes the servers expect, never for
// secrets. Random numbers come from one process-wide source that tests replace with a seeded one,
// so anything built on them repeats exactly in a test run. They are not for keys or tokens.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// MD5 (RFC 1321) of the bytes, computed with OpenSSL's EVP interface.
Md5Digest md5Digest(std::string_view bytes);

// Two hexadecimal digits per byte, in order.
std::string hexString(const std::uint8_t* data, size_t size, bool upperCase);
template <size_t N>
std::string hexString(const std::array<std::uint8_t, N>& bytes, bool upperCase) {
  return hexString(bytes.data(), bytes.size(), upperCase);
}

// A source of uniformly distributed 64-bit numbers. Implementations are thread-safe.
class RandomSource {
public:
  virtual ~RandomSource() = default;
  virtual std::uint64_t nextU64() = 0;

  // Uniform in [low, high] (inclusive); low when high < low.
  std::int64_t nextInt(std::int64_t low, std::int64_t high);
  // Uniform in [0, 1).
  double nextDouble();
  Bytes nextBytes(size_t count);
};

// Seeded once from std::random_device.
class SystemRandom final : public RandomSource {
public:
  SystemRandom();
  std::uint64_t nextU64() override;

private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// The same seed gives the same sequence on every run.
class SeededRandom final : public RandomSource {
public:
  explicit SeededRandom(std::uint64_t seed);
  std::uint64_t nextU64() override;

private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// The process-wide source: a SystemRandom unless a test installed another.
RandomSource& currentRandom();
std::shared_ptr<RandomSource> currentRandomPtr();
void setCurrentRandom(std::shared_ptr<RandomSource> source);

// Installs a SeededRandom for the scope of a test and restores the previous source after.
class ScopedSeededRandom {
public:
  explicit ScopedSeededRandom(std::uint64_t seed);
  ~ScopedSeededRandom();
  ScopedSeededRandom(const ScopedSeededRandom&) = delete;
  ScopedSeededRandom& operator=(const ScopedSeededRandom&) = delete;

private:
  std::shared_ptr<RandomSource> previous_;
};

}  // namespace zuvo::platform
