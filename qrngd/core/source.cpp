// The entropy sources and the choice of one by name.
#include "qrngd/core/source.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "qrngd/core/read_ahead.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QRNGD_X86 1
#endif

namespace qrngd {
namespace {

#ifdef QRNGD_X86
// The CPU may run short of entropy for a moment; a few retries ride that out.
constexpr int kRdrandTries = 10;
// RDSEED runs short far more often than RDRAND; it is given more time.
constexpr int kRdseedTries = 100;

__attribute__((target("rdrnd"))) bool Rdrand32(uint32_t* word) {
  for (int i = 0; i < kRdrandTries; ++i) {
    unsigned int value;
    if (_rdrand32_step(&value)) {
      *word = value;
      return true;
    }
  }
  return false;
}

__attribute__((target("rdseed"))) bool Rdseed32(uint32_t* word) {
  for (int i = 0; i < kRdseedTries; ++i) {
    unsigned int value;
    if (_rdseed32_step(&value)) {
      *word = value;
      return true;
    }
    _mm_pause();
  }
  return false;
}
#endif

class CpuSource : public Source {
 public:
  CpuSource(std::string name, bool (*step)(uint32_t*)) : name_(std::move(name)), step_(step) {}
  std::string name() const override { return name_; }
  bool hardware() const override { return true; }
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override {
    for (std::size_t i = 0; i < count; ++i) {
      if (!step_(&words[i])) {
        *error = "the CPU gave no random number";
        return false;
      }
    }
    return true;
  }

 private:
  std::string name_;
  bool (*step_)(uint32_t*);
};

class GetrandomSource : public Source {
 public:
  std::string name() const override { return "getrandom"; }
  bool hardware() const override { return false; }
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override {
    auto* p = reinterpret_cast<unsigned char*>(words);
    std::size_t left = count * 4;
    while (left > 0) {
      ssize_t got = ::getrandom(p, left, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        *error = std::string("getrandom failed: ") + std::strerror(errno);
        return false;
      }
      p += got;
      left -= static_cast<std::size_t>(got);
    }
    return true;
  }
};

class StuckSource : public Source {
 public:
  explicit StuckSource(uint32_t word) : word_(word) {}
  std::string name() const override { return "stuck"; }
  bool hardware() const override { return false; }
  bool Fill(uint32_t* words, std::size_t count, std::string*) override {
    for (std::size_t i = 0; i < count; ++i) words[i] = word_;
    return true;
  }

 private:
  uint32_t word_;
};

// xoshiro256**, seeded through splitmix64.
class BiasedSource : public Source {
 public:
  BiasedSource(double p, uint64_t seed) : p_(p) {
    for (auto& s : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
    // A bit is 1 when a uniform 64-bit draw falls below p * 2^64 (p = 1: always).
    always_ = p >= 1.0;
    threshold_ = always_ ? 0 : static_cast<uint64_t>(p * 18446744073709551616.0);
  }
  std::string name() const override { return "biased:" + std::to_string(p_); }
  bool hardware() const override { return false; }
  bool Fill(uint32_t* words, std::size_t count, std::string*) override {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t word = 0;
      for (int b = 0; b < 32; ++b) {
        word = (word << 1) | ((always_ || Next() < threshold_) ? 1u : 0u);
      }
      words[i] = word;
    }
    return true;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  double p_;
  bool always_;
  uint64_t threshold_;
  std::mutex mutex_;
  uint64_t state_[4];
};

std::unique_ptr<Source> OpenReadAhead(const std::string& path, const std::string& name,
                                      bool hardware, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<ReadAheadSource>(fd, name, hardware);
}

uint64_t FreshSeed() {
  uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint64_t>(::getpid());
  return seed;
}

}  // namespace

bool CpuHasRdrand() {
#ifdef QRNGD_X86
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_RDRND) != 0;
#else
  return false;
#endif
}

bool CpuHasRdseed() {
#ifdef QRNGD_X86
  unsigned a, b, c, d;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_RDSEED) != 0;
#else
  return false;
#endif
}

std::unique_ptr<Source> MakeRdrandSource() {
#ifdef QRNGD_X86
  return std::make_unique<CpuSource>("rdrand", &Rdrand32);
#else
  return nullptr;
#endif
}

std::unique_ptr<Source> MakeRdseedSource() {
#ifdef QRNGD_X86
  return std::make_unique<CpuSource>("rdseed", &Rdseed32);
#else
  return nullptr;
#endif
}

std::unique_ptr<Source> MakeGetrandomSource() {
  return std::make_unique<GetrandomSource>();
}

std::unique_ptr<Source> MakeStuckSource(uint32_t word) {
  return std::make_unique<StuckSource>(word);
}

std::unique_ptr<Source> MakeBiasedSource(double p, uint64_t seed) {
  return std::make_unique<BiasedSource>(p, seed);
}

std::unique_ptr<Source> OpenSource(const std::string& choice, std::string* note,
                                   std::string* error) {
  note->clear();
  if (choice.empty()) {
    if (CpuHasRdrand()) return MakeRdrandSource();
    if (CpuHasRdseed()) return MakeRdseedSource();
    if (::access("/dev/hwrng", R_OK) == 0) {
      std::string ignored;
      if (auto source = OpenReadAhead("/dev/hwrng", "hwrng", true, &ignored)) return source;
    }
    *note = "no hardware source found; falling back to getrandom";
    return MakeGetrandomSource();
  }
  if (choice == "rdrand" || choice == "rdseed") {
    bool has = choice == "rdrand" ? CpuHasRdrand() : CpuHasRdseed();
    if (!has) {
      *error = "this CPU has no " + choice + " instruction";
      return nullptr;
    }
    return choice == "rdrand" ? MakeRdrandSource() : MakeRdseedSource();
  }
  if (choice == "hwrng") return OpenReadAhead("/dev/hwrng", "hwrng", true, error);
  if (choice.starts_with("hwrng:") && choice.size() > 6) {
    return OpenReadAhead(choice.substr(6), choice, true, error);
  }
  if (choice == "getrandom") return MakeGetrandomSource();
  if (choice.starts_with("file:") && choice.size() > 5) {
    return OpenReadAhead(choice.substr(5), choice, false, error);
  }
  if (choice == "stuck") return MakeStuckSource();
  if (choice.starts_with("biased:")) {
    std::string text = choice.substr(7);
    char* end = nullptr;
    errno = 0;
    double p = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !(p >= 0.0) ||
        !(p <= 1.0)) {
      *error = "biased:P needs a probability P from 0 to 1, not \"" + text + "\"";
      return nullptr;
    }
    return MakeBiasedSource(p, FreshSeed());
  }
  *error = "unknown source \"" + choice +
           "\" (rdrand, rdseed, hwrng[:PATH], getrandom, file:PATH, stuck, biased:P)";
  return nullptr;
}

}  // namespace qrngd
