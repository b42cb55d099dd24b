// Entropy sources: where the daemon's random words come from. A source is chosen by name
// ("rdrand", "rdseed", "hwrng[:PATH]", "getrandom", "file:PATH", "stuck", "biased:P").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qrngd {

// What a source is, for the daemon's metrics: its kind by the name of its registry entry
// ("hwrng", "rdseed", "rdrand", "getrandom", "file", "stuck", "biased"), the kernel's name of
// the hardware generator behind it ("virtio_rng.0", or ""), and hardware or software.
struct SourceInfo {
  std::string source;
  std::string device;
  bool hardware = false;
  const char* kind() const { return hardware ? "hardware" : "software"; }
};

class Source {
 public:
  virtual ~Source() = default;
  // The name it was chosen by.
  virtual std::string name() const = 0;
  // False for a software generator.
  virtual bool hardware() const = 0;
  virtual SourceInfo info() const { return SourceInfo{name(), "", hardware()}; }
  // Fills count words. False, with the reason in *error, when the source failed; the words are
  // then not to be used. Safe to call from many threads at once.
  virtual bool Fill(uint32_t* words, std::size_t count, std::string* error) = 0;
};

bool CpuHasRdrand();
bool CpuHasRdseed();

// The CPU's generators (check CpuHasRdrand / CpuHasRdseed first).
std::unique_ptr<Source> MakeRdrandSource();
std::unique_ptr<Source> MakeRdseedSource();
// The kernel's generator.
std::unique_ptr<Source> MakeGetrandomSource();
// Always the same word.
std::unique_ptr<Source> MakeStuckSource(uint32_t word = 0xA5A5A5A5);
// Each bit 1 with probability p (0 to 1), from a generator seeded with seed.
std::unique_ptr<Source> MakeBiasedSource(double p, uint64_t seed);

// The source a name chooses, opened; "" chooses the default (the first hardware source the
// machine has, else getrandom). *note tells of a fallback. nullptr with *error when the name is
// unknown or the source cannot be opened.
std::unique_ptr<Source> OpenSource(const std::string& choice, std::string* note,
                                   std::string* error);

}  // namespace qrngd
