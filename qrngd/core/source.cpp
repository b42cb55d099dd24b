// The entropy sources and the choice of one by name.
#include "qrngd/core/source.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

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

// The target attribute lets this one function use the RDRAND intrinsic without a compiler flag for
// the whole file. On a CPU without the instruction the call would fault, so CpuHasRdrand must have
// said yes first. *word is written only when true is returned.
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
    // Eases the spin between tries and gives the generator a moment to gather entropy; without it
    // the hundred tries could be used up sooner.
    _mm_pause();
  }
  return false;
}
#endif

#if defined(__x86_64__)
__attribute__((target("rdrnd"))) bool Rdrand64(uint64_t* pair) {
  for (int i = 0; i < kRdrandTries; ++i) {
    unsigned long long value;
    if (_rdrand64_step(&value)) {
      *pair = value;
      return true;
    }
  }
  return false;
}

__attribute__((target("rdseed"))) bool Rdseed64(uint64_t* pair) {
  for (int i = 0; i < kRdseedTries; ++i) {
    unsigned long long value;
    if (_rdseed64_step(&value)) {
      *pair = value;
      return true;
    }
    _mm_pause();
  }
  return false;
}
constexpr Step64 kRdrand64 = &Rdrand64;
// Taken even when the file is built for a CPU without RDSEED: taking the address runs nothing.
constexpr Step64 kRdseed64 = &Rdseed64;
#else
// A 32-bit CPU has no 64-bit step.
constexpr Step64 kRdrand64 = nullptr;
// A null step makes CpuSource::Fill skip its pair loop and draw each word with the 32-bit step.
constexpr Step64 kRdseed64 = nullptr;
#endif

// Fill changes no member, so calls from several threads need no lock here. step32 must not be
// null, even beside a 64-bit step: an odd count leaves one word for it.
class CpuSource : public Source {
 public:
  CpuSource(std::string name, Step32 step32, Step64 step64)
      : name_(std::move(name)), step32_(step32), step64_(step64) {}
  std::string name() const override { return name_; }
  bool hardware() const override { return true; }
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override {
    std::size_t i = 0;
    if (step64_ != nullptr) {
      // Two words from each 64-bit step, as long as two are still wanted. With count 5 the pairs
      // go to 0-1 and 2-3, i stops at 4, and the loop below draws word 4 alone. With count 0
      // neither loop runs and Fill succeeds.
      for (; i + 2 <= count; i += 2) {
        uint64_t pair;
        // Words before i are already overwritten at this point, so after false the buffer holds a
        // partial result that the caller must not use.
        if (!step64_(&pair)) return Failed(error);
        words[i] = static_cast<uint32_t>(pair);
        words[i + 1] = static_cast<uint32_t>(pair >> 32);
      }
    }
    for (; i < count; ++i) {
      if (!step32_(&words[i])) return Failed(error);
    }
    return true;
  }

 private:
  static bool Failed(std::string* error) {
    *error = "the CPU gave no random number";
    return false;
  }

  std::string name_;
  Step32 step32_;
  Step64 step64_;
};

class GetrandomSource : public Source {
 public:
  std::string name() const override { return "getrandom"; }
  bool hardware() const override { return false; }
  // Flags of 0 mean the kernel's urandom pool, waiting only while that pool is not yet initialised
  // after boot. A large request may come back short, hence the loop over the bytes left.
  bool Fill(uint32_t* words, std::size_t count, std::string* error) override {
    auto* p = reinterpret_cast<unsigned char*>(words);
    std::size_t left = count * 4;
    while (left > 0) {
      ssize_t got = ::getrandom(p, left, 0);
      // A signal that arrives before any byte was delivered is no failure; ask again for the same
      // rest.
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
  // Spreads one seed over the four state words. xoshiro must not start from an all-zero state, and
  // this cannot produce one: the four values of seed differ and the mixing is one-to-one, so at
  // most one word can be 0. A seed of 0 is therefore fine too.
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
    // For p = 1 the product would be 2^64, which does not fit in 64 bits and makes the conversion
    // undefined, so always_ stands in for it. p = 0.5 gives 2^63, half of all draws; p = 0 gives
    // 0, and no draw is below that.
    threshold_ = always_ ? 0 : static_cast<uint64_t>(p * 18446744073709551616.0);
  }
  // Carries p with six decimals, "biased:0.250000" for 0.25, while info() gives the plain registry
  // name without the parameter.
  std::string name() const override { return "biased:" + std::to_string(p_); }
  bool hardware() const override { return false; }
  SourceInfo info() const override { return SourceInfo{"biased", "", false}; }
  bool Fill(uint32_t* words, std::size_t count, std::string*) override {
    // Next changes state_ in place, so concurrent calls take turns; otherwise two threads could
    // draw the same bits or tear the state.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      uint32_t word = 0;
      for (int b = 0; b < 32; ++b) {
        // The first draw ends up as the top bit of the word. With always_ set Next is not called
        // at all.
        word = (word << 1) | ((always_ || Next() < threshold_) ? 1u : 0u);
      }
      words[i] = word;
    }
    return true;
  }

 private:
  // k must be from 1 to 63: with 0 the right shift would be by 64, which is undefined.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // One step of the generator; the caller holds mutex_. The result and t are both taken from
  // state_[1] before the xors change it, and the order of the xors is part of the algorithm.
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

// A descriptor source that tells the metrics its registry name and the device behind it.
class DescribedReadAhead final : public ReadAheadSource {
 public:
  // The base is initialised before info_, so info.hardware is read before info is moved from.
  DescribedReadAhead(int fd, std::string name, SourceInfo info)
      : ReadAheadSource(fd, std::move(name), info.hardware), info_(std::move(info)) {}
  SourceInfo info() const override { return info_; }

 private:
  const SourceInfo info_;
};

// O_NONBLOCK keeps the open itself from hanging, as on a FIFO without a writer, and stays set on
// the descriptor for later reads. *error is touched only on failure; LookAtMachine relies on that
// to tell a readable device by an empty string.
int OpenForReading(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) *error = "cannot open " + path + ": " + std::strerror(errno);
  return fd;
}

std::unique_ptr<Source> OpenReadAhead(const std::string& path, const std::string& name,
                                      SourceInfo info, std::string* error) {
  int fd = OpenForReading(path, error);
  if (fd < 0) return nullptr;
  return std::make_unique<DescribedReadAhead>(fd, name, std::move(info));
}

// The current device that the kernel's file names, "" for none or when there is no file.
std::string CurrentHwDevice(const std::string& current_file) {
  std::ifstream in(current_file);
  std::string name;
  // A file that could not be opened fails here as well, so a missing file and an empty one both
  // give "".
  if (!std::getline(in, name)) return "";
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name == "none" ? "" : name;
}

// Seeds the biased source alone. A failed call returns -1, which also differs from the size, so
// the process id takes over and opening the source still succeeds.
uint64_t FreshSeed() {
  uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<uint64_t>(::getpid());
  return seed;
}

}  // namespace

bool CpuHasRdrand() {
#ifdef QRNGD_X86
  unsigned a, b, c, d;
  // __get_cpuid returns 0 when the CPU does not have the leaf, and the registers are then not
  // looked at. RDRAND is reported in ECX of leaf 1.
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_RDRND) != 0;
#else
  return false;
#endif
}

bool CpuHasRdseed() {
#ifdef QRNGD_X86
  unsigned a, b, c, d;
  // Leaf 7 is divided into subleaves, so the _count form is needed to ask for subleaf 0. RDSEED is
  // reported in EBX.
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_RDSEED) != 0;
#else
  return false;
#endif
}

std::unique_ptr<Source> MakeCpuSource(std::string name, Step32 step32, Step64 step64) {
  return std::make_unique<CpuSource>(std::move(name), step32, step64);
}

// Does not check the CPU: a caller must ask CpuHasRdrand first, as OpenRdrand does. nullptr when
// built for another architecture.
std::unique_ptr<Source> MakeRdrandSource() {
#ifdef QRNGD_X86
  return MakeCpuSource("rdrand", &Rdrand32, kRdrand64);
#else
  return nullptr;
#endif
}

std::unique_ptr<Source> MakeRdseedSource() {
#ifdef QRNGD_X86
  return MakeCpuSource("rdseed", &Rdseed32, kRdseed64);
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

// Compares whole words, so a flag that is merely part of a longer one does not count. Only the
// first line starting with "flags" is judged; the processors listed after it are not read.
bool CpuInfoListsFlag(const std::string& cpuinfo, const std::string& flag) {
  std::istringstream lines(cpuinfo);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("flags")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      if (word == flag) return true;
    }
    return false;
  }
  return false;
}

// Without a readable, non-empty /proc/cpuinfo the answer is true, which leaves the decision to
// CPUID. A text that has no flags line gives false.
bool KernelListsCpuFlag(const std::string& flag) {
  std::ifstream in("/proc/cpuinfo");
  if (!in) return true;
  std::stringstream text;
  text << in.rdbuf();
  return text.str().empty() || CpuInfoListsFlag(text.str(), flag);
}

HwRandomPlaces MachineHwRandomPlaces() {
  HwRandomPlaces places;
  // The variable is put in front of both paths: with /tmp/t a device at /dev/hwrng becomes
  // /tmp/t/dev/hwrng. Unset or empty leaves the paths as they are.
  const char* root = std::getenv("QRNGD_HWRNG_ROOT");
  if (root != nullptr && *root != '\0') {
    places.current = std::string(root) + places.current;
    places.device = std::string(root) + places.device;
  }
  return places;
}

MachineFacts LookAtMachine(const HwRandomPlaces& places) {
  MachineFacts facts;
  facts.hw_device = CurrentHwDevice(places.current);
  if (!facts.hw_device.empty()) {
    // Opened only to learn whether it can be, and closed again at once; the source opens it anew.
    // A failure leaves its reason in hw_unreadable.
    int fd = OpenForReading(places.device, &facts.hw_unreadable);
    if (fd >= 0) ::close(fd);
  }
  // The kernel must list the flag too, so an instruction it has masked is not chosen
  // automatically. OpenRdseed and OpenRdrand ask CPUID alone, so naming the source outright does
  // not depend on the kernel's list.
  facts.rdseed = CpuHasRdseed() && KernelListsCpuFlag("rdseed");
  facts.rdrand = CpuHasRdrand() && KernelListsCpuFlag("rdrand");
  return facts;
}

// Decides from the facts alone, without touching the machine. A kernel device that exists but
// cannot be read is passed over, and the reason goes into the line: "source: rdseed (NAME cannot
// be read: REASON; the CPU's RDSEED)".
AutomaticChoice ChooseAutomatically(const MachineFacts& facts) {
  if (!facts.hw_device.empty() && facts.hw_unreadable.empty()) {
    return {"hwrng",
            "source: hwrng (" + facts.hw_device + ", the kernel's current hardware generator)"};
  }
  // Why the kernel's generator is not taken, when it is there at all.
  std::string passed_over =
      facts.hw_device.empty() ? "" : facts.hw_device + " cannot be read: " + facts.hw_unreadable;
  std::string no_kernel = passed_over.empty() ? "no hardware generator in the kernel" : passed_over;
  if (facts.rdseed) return {"rdseed", "source: rdseed (" + no_kernel + "; the CPU's RDSEED)"};
  if (facts.rdrand) {
    return {"rdrand", "source: rdrand (" + no_kernel + ", no RDSEED; the CPU's RDRAND)"};
  }
  return {"getrandom", "source: getrandom (" + (passed_over.empty() ? "" : passed_over + "; ") +
                           "no hardware generator found: software source)"};
}

namespace {

using Parameter = SourceEntry::Parameter;

// Declared ahead because OpenAuto and OpenByName call each other through the registry. The
// recursion is one level deep, since ChooseAutomatically never answers "auto".
std::unique_ptr<Source> OpenByName(const std::string& choice, const HwRandomPlaces& places,
                                   std::string* note, std::string* error);

std::unique_ptr<Source> OpenAuto(const std::string&, const HwRandomPlaces& places,
                                 std::string* note, std::string* error) {
  AutomaticChoice choice = ChooseAutomatically(LookAtMachine(places));
  std::string ignored;
  // If the chosen source fails to open, its error is passed on and no other candidate is tried.
  // The note is set only on success.
  auto source = OpenByName(choice.source, places, &ignored, error);
  if (source) *note = choice.line;
  return source;
}

std::unique_ptr<Source> OpenCpu(const std::string& name, bool has,
                                std::unique_ptr<Source> (*make)(), std::string* error) {
  if (!has) {
    *error = "this CPU has no " + name + " instruction";
    return nullptr;
  }
  return make();
}

std::unique_ptr<Source> OpenRdrand(const std::string&, const HwRandomPlaces&, std::string*,
                                   std::string* error) {
  return OpenCpu("rdrand", CpuHasRdrand(), &MakeRdrandSource, error);
}

std::unique_ptr<Source> OpenRdseed(const std::string&, const HwRandomPlaces&, std::string*,
                                   std::string* error) {
  return OpenCpu("rdseed", CpuHasRdseed(), &MakeRdseedSource, error);
}

std::unique_ptr<Source> OpenHwrng(const std::string& path, const HwRandomPlaces& places,
                                  std::string*, std::string* error) {
  // With a path of the user's own the device name is left empty, since the kernel's current device
  // need not be the one behind that path.
  if (!path.empty()) return OpenReadAhead(path, "hwrng:" + path, {"hwrng", "", true}, error);
  return OpenReadAhead(places.device, "hwrng", {"hwrng", CurrentHwDevice(places.current), true},
                       error);
}

std::unique_ptr<Source> OpenGetrandom(const std::string&, const HwRandomPlaces&, std::string*,
                                      std::string*) {
  return MakeGetrandomSource();
}

std::unique_ptr<Source> OpenFile(const std::string& path, const HwRandomPlaces&, std::string*,
                                 std::string* error) {
  return OpenReadAhead(path, "file:" + path, {"file", "", false}, error);
}

std::unique_ptr<Source> OpenStuck(const std::string&, const HwRandomPlaces&, std::string*,
                                  std::string*) {
  return MakeStuckSource();
}

std::unique_ptr<Source> OpenBiased(const std::string& text, const HwRandomPlaces&, std::string*,
                                   std::string* error) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old value would make a good
  // number look bad.
  errno = 0;
  // The end pointer catches trailing text such as "0.5x"; empty text needs its own test, because
  // there the end is also the start. The negated comparisons turn away NaN, for which p < 0 and p
  // > 1 would both be false.
  double p = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !(p >= 0.0) ||
      !(p <= 1.0)) {
    *error = "biased:P needs a probability P from 0 to 1, not \"" + text + "\"";
    return nullptr;
  }
  return MakeBiasedSource(p, FreshSeed());
}

// The entry a choice names, with its parameter; nullptr when none does.
const SourceEntry* FindEntry(const std::string& choice, std::string* parameter,
                             bool* has_parameter) {
  // "hwrng" matches without a parameter and "file:/tmp/a" gives "/tmp/a". Bare "file" and
  // "rdrand:1" match nothing, as the first lacks a required parameter and the second has one that
  // is not allowed. "hwrng:" matches with an empty parameter, which OpenByName then refuses.
  for (std::size_t i = 0; i < kSourceRegistrySize; ++i) {
    const SourceEntry& entry = kSourceRegistry[i];
    const std::string name = entry.name;
    if (choice == name && entry.parameter != Parameter::kRequired) {
      parameter->clear();
      *has_parameter = false;
      return &entry;
    }
    if (entry.parameter != Parameter::kNone && choice.starts_with(name + ":")) {
      *parameter = choice.substr(name.size() + 1);
      *has_parameter = true;
      return &entry;
    }
  }
  return nullptr;
}

std::string UnknownSource(const std::string& choice) {
  std::string names;
  for (std::size_t i = 0; i < kSourceRegistrySize; ++i) {
    names += (i == 0 ? "" : ", ") + SourceSyntax(kSourceRegistry[i]);
  }
  return "unknown source \"" + choice + "\" (" + names + ")";
}

// An empty choice means the default. An empty PATH must be refused here: OpenHwrng would take it
// for no path at all and open the kernel's device for "hwrng:".
std::unique_ptr<Source> OpenByName(const std::string& choice, const HwRandomPlaces& places,
                                   std::string* note, std::string* error) {
  std::string parameter;
  bool has_parameter = false;
  const SourceEntry* entry =
      FindEntry(choice.empty() ? kDefaultSource : choice, &parameter, &has_parameter);
  if (entry == nullptr) {
    *error = UnknownSource(choice);
    return nullptr;
  }
  // A path must name something; a probability says for itself what is wrong with it.
  if (has_parameter && parameter.empty() && std::string(entry->parameter_name) == "PATH") {
    *error = UnknownSource(choice);
    return nullptr;
  }
  return entry->open(parameter, places, note, error);
}

}  // namespace

// The order is that of the help text and of the list in the unknown-source message. OpenByName
// compares the parameter name with "PATH", so renaming it here would switch off the empty-path
// check. A newline in a help text starts a continuation line, which SourceHelp indents.
const SourceEntry kSourceRegistry[] = {
    {"auto", Parameter::kNone, "",
     "the kernel's current hardware generator (hwrng) when there is one,\n"
     "else rdseed, else rdrand, else getrandom (the default)",
     &OpenAuto},
    {"rdrand", Parameter::kNone, "", "the CPU's RDRAND", &OpenRdrand},
    {"rdseed", Parameter::kNone, "", "the CPU's RDSEED", &OpenRdseed},
    {"hwrng", Parameter::kOptional, "PATH",
     "the kernel's hardware generator (/dev/hwrng), read ahead", &OpenHwrng},
    {"getrandom", Parameter::kNone, "", "the kernel's generator (a software source)",
     &OpenGetrandom},
    {"file", Parameter::kRequired, "PATH", "the bytes of a file, once, for reproducible runs",
     &OpenFile},
    {"stuck", Parameter::kNone, "", "one constant word (a faulty source)", &OpenStuck},
    {"biased", Parameter::kRequired, "P", "each bit 1 with probability P (a faulty source)",
     &OpenBiased},
};
const std::size_t kSourceRegistrySize = std::size(kSourceRegistry);

// Gives "rdrand", "hwrng[:PATH]" and "file:PATH" for the three kinds of parameter.
std::string SourceSyntax(const SourceEntry& entry) {
  switch (entry.parameter) {
    case Parameter::kNone:
      return entry.name;
    case Parameter::kOptional:
      return std::string(entry.name) + "[:" + entry.parameter_name + "]";
    case Parameter::kRequired:
      break;
  }
  return std::string(entry.name) + ":" + entry.parameter_name;
}

std::string SourceHelp() {
  // Names in a column of their own, descriptions lined up after them.
  constexpr std::size_t kNameColumn = 24;
  // One more than the longest syntax, "hwrng[:PATH]" with 12 characters. A syntax of 13 or more
  // would still get one space, but push its description out of line.
  constexpr std::size_t kNameWidth = 13;
  std::string text = "  --source NAME       where random numbers come from:\n";
  for (std::size_t i = 0; i < kSourceRegistrySize; ++i) {
    const SourceEntry& entry = kSourceRegistry[i];
    std::string syntax = SourceSyntax(entry);
    text += std::string(kNameColumn, ' ') + syntax +
            std::string(syntax.size() < kNameWidth ? kNameWidth - syntax.size() : 1, ' ');
    for (const char* c = entry.help; *c != '\0'; ++c) {
      text += *c;
      // Continuation lines start at column 24 + 13 = 37, under the first line of the description.
      if (*c == '\n') text += std::string(kNameColumn + kNameWidth, ' ');
    }
    text += '\n';
  }
  return text;
}

std::unique_ptr<Source> OpenSource(const std::string& choice, std::string* note,
                                   std::string* error) {
  return OpenSource(choice, MachineHwRandomPlaces(), note, error);
}

std::unique_ptr<Source> OpenSource(const std::string& choice, const HwRandomPlaces& places,
                                   std::string* note, std::string* error) {
  // Cleared first because only OpenAuto writes a note; after any other choice, or a failure, it is
  // empty.
  note->clear();
  return OpenByName(choice, places, note, error);
}

// Opens no source. An automatic choice is worked out from the machine as it is now; any other
// choice is repeated as given, without a check that it exists or would open.
std::string DescribeSourceChoice(const std::string& choice, const HwRandomPlaces& places) {
  if (choice.empty() || choice == kDefaultSource) {
    return ChooseAutomatically(LookAtMachine(places)).line;
  }
  return "source: " + choice;
}

}  // namespace qrngd
