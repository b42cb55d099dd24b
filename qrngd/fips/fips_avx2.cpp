// The block counts on AVX2 vectors of four words: the same masks as the plain count, with bits
// counted by table look-up per nibble and 16 nibble values compared at once for the poker test.
#include "qrngd/fips/variants.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "qrngd/fips/words.h"

namespace fips {
namespace {

using namespace words;

#define QRNGD_AVX2 [[gnu::target("avx2,popcnt"), gnu::always_inline]] inline

// Bits set per byte.
QRNGD_AVX2 __m256i BitsPerByte(__m256i v) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2,
                                         1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0F);
  __m256i lo = _mm256_and_si256(v, low);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}

// Sum of the bytes.
QRNGD_AVX2 uint64_t SumBytes(__m256i v) {
  __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
  return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

template <int k>
QRNGD_AVX2 __m256i AheadV(__m256i word, __m256i next) {
  return _mm256_or_si256(_mm256_slli_epi64(word, k), _mm256_srli_epi64(next, 64 - k));
}

// 4 words a step, 79 steps to the end of the padded block; byte counters take at most 8 a
// step, so they are emptied every 31 steps.
constexpr std::size_t kSteps = (kLast + 1 + 3) / 4;
constexpr std::size_t kStepsPerFlush = 31;

[[gnu::target("avx2,popcnt")]] void CountRuns(const Words& w, BlockCounts& counts) {
  const uint64_t* x = w.x;
  const uint64_t* e = w.e();
  uint64_t ones = 0;
  uint64_t ge[2][6] = {};
  __m256i any_pair = _mm256_setzero_si256();
  const __m256i all = _mm256_set1_epi8(-1);
  for (std::size_t step = 0; step < kSteps;) {
    __m256i acc[13];
    for (auto& a : acc) a = _mm256_setzero_si256();
    std::size_t end = std::min(kSteps, step + kStepsPerFlush);
    for (; step < end; ++step) {
      std::size_t i = 4 * step;
      const __m256i xv = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + i));
      const __m256i e0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + i));
      const __m256i e1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + i + 1));
      const __m256i ep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + i - 1));
      // Run starts: not equal to the bit before, and in the block (there x or ~x is set where
      // E or its neighbour says so; past the block everything is zero).
      __m256i not_starts = _mm256_or_si256(_mm256_srli_epi64(e0, 1), _mm256_slli_epi64(ep, 63));
      __m256i starts1 = _mm256_andnot_si256(not_starts, xv);
      __m256i starts0 = _mm256_andnot_si256(not_starts, _mm256_andnot_si256(xv, all));
      if (i + 4 > kLast) {
        // Words from kLast on: only the top half of kLast is in the block.
        alignas(32) uint64_t valid[4];
        for (int j = 0; j < 4; ++j) {
          valid[j] = i + j < kLast ? ~uint64_t{0} : i + j == kLast ? kLastWordMask : 0;
        }
        starts0 = _mm256_and_si256(starts0, _mm256_load_si256(reinterpret_cast<__m256i*>(valid)));
      }
      const __m256i u3 = _mm256_and_si256(e0, AheadV<1>(e0, e1));
      const __m256i u4 = _mm256_and_si256(u3, AheadV<2>(e0, e1));
      const __m256i u5 = _mm256_and_si256(u4, AheadV<3>(e0, e1));
      const __m256i u6 = _mm256_and_si256(u5, AheadV<4>(e0, e1));
      acc[0] = _mm256_add_epi8(acc[0], BitsPerByte(xv));
      acc[1] = _mm256_add_epi8(acc[1], BitsPerByte(starts1));
      acc[2] = _mm256_add_epi8(acc[2], BitsPerByte(_mm256_and_si256(starts1, e0)));
      acc[3] = _mm256_add_epi8(acc[3], BitsPerByte(_mm256_and_si256(starts1, u3)));
      acc[4] = _mm256_add_epi8(acc[4], BitsPerByte(_mm256_and_si256(starts1, u4)));
      acc[5] = _mm256_add_epi8(acc[5], BitsPerByte(_mm256_and_si256(starts1, u5)));
      acc[6] = _mm256_add_epi8(acc[6], BitsPerByte(_mm256_and_si256(starts1, u6)));
      acc[7] = _mm256_add_epi8(acc[7], BitsPerByte(starts0));
      acc[8] = _mm256_add_epi8(acc[8], BitsPerByte(_mm256_and_si256(starts0, e0)));
      acc[9] = _mm256_add_epi8(acc[9], BitsPerByte(_mm256_and_si256(starts0, u3)));
      acc[10] = _mm256_add_epi8(acc[10], BitsPerByte(_mm256_and_si256(starts0, u4)));
      acc[11] = _mm256_add_epi8(acc[11], BitsPerByte(_mm256_and_si256(starts0, u5)));
      acc[12] = _mm256_add_epi8(acc[12], BitsPerByte(_mm256_and_si256(starts0, u6)));
      // Two whole set bytes of E in a row: a long run may start here or a word before.
      any_pair = _mm256_or_si256(any_pair,
                                 _mm256_cmpeq_epi8(_mm256_and_si256(e0, AheadV<8>(e0, e1)), all));
    }
    ones += SumBytes(acc[0]);
    for (int k = 0; k < 6; ++k) {
      ge[1][k] += SumBytes(acc[1 + k]);
      ge[0][k] += SumBytes(acc[7 + k]);
    }
  }
  counts.ones = static_cast<unsigned>(ones);
  ToRuns(ge, counts);
  counts.long_run = false;
  if (!_mm256_testz_si256(any_pair, any_pair)) {
    for (std::size_t i = 0; i <= kLast && !counts.long_run; ++i)
      counts.long_run = LongRunFrom(e, i);
  }
}

// Frequencies of eight nibble values from first: each compared with the low and the high
// nibbles of 32 bytes at once; byte counters take at most 2 a step over 78 steps. Eight at a
// time keep the counters in registers.
template <int first>
QRNGD_AVX2 void NibbleCounts(const unsigned char* block, uint64_t* f) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  __m256i acc[8];
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) acc[v] = _mm256_setzero_si256();
  for (std::size_t i = 0; i + 32 <= kBlockBytes; i += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i));
    __m256i lo = _mm256_and_si256(bytes, low);
    __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low);
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
      const __m256i value = _mm256_set1_epi8(static_cast<char>(first + v));
      acc[v] = _mm256_sub_epi8(acc[v], _mm256_cmpeq_epi8(lo, value));
      acc[v] = _mm256_sub_epi8(acc[v], _mm256_cmpeq_epi8(hi, value));
    }
  }
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) f[first + v] = SumBytes(acc[v]);
}

[[gnu::target("avx2,popcnt")]] uint64_t PokerSquares(const unsigned char* block) {
  uint64_t f[16];
  NibbleCounts<0>(block, f);
  NibbleCounts<8>(block, f);
  for (std::size_t i = kBlockBytes / 32 * 32; i < kBlockBytes; ++i) {
    ++f[block[i] >> 4];
    ++f[block[i] & 15];
  }
  return SumOfSquares(f);
}

}  // namespace

bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// words::Load on vectors: byte order reversed per word by a shuffle, E from the word and the
// top bit of the next.
QRNGD_AVX2 void LoadVectors(const unsigned char* block, Words& w) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  static_assert(kLast % 4 == 0);
  for (std::size_t i = 0; i < kLast; i += 4) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * i));
    _mm256_store_si256(reinterpret_cast<__m256i*>(w.x + i), _mm256_shuffle_epi8(bytes, reverse));
  }
  const unsigned char* tail = block + 8 * kLast;
  w.x[kLast] = (uint64_t{tail[0]} << 56) | (uint64_t{tail[1]} << 48) | (uint64_t{tail[2]} << 40) |
               (uint64_t{tail[3]} << 32);
  for (std::size_t i = kLast + 1; i < kPadded; ++i) w.x[i] = 0;
  uint64_t* e = w.e();
  e[-1] = 0;
  const __m256i all = _mm256_set1_epi8(-1);
  for (std::size_t i = 0; i < kLast; i += 4) {
    __m256i x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(w.x + i));
    __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.x + i + 1));
    __m256i next = _mm256_or_si256(_mm256_slli_epi64(x0, 1), _mm256_srli_epi64(x1, 63));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + i),
                        _mm256_xor_si256(_mm256_xor_si256(x0, next), all));
  }
  // The block's last bit has no successor in the block.
  e[kLast] = ~(w.x[kLast] ^ (w.x[kLast] << 1)) & (kLastWordMask << 1);
  for (std::size_t i = kLast + 1; i < kPadded + 3; ++i) e[i] = 0;
}

[[gnu::target("avx2,popcnt")]] BlockCounts MeasureAvx2(const unsigned char* block) {
  BlockCounts counts;
  Words w;
  LoadVectors(block, w);
  CountRuns(w, counts);
  counts.poker_squares = PokerSquares(block);
  return counts;
}

}  // namespace fips

#else

namespace fips {
bool CpuHasAvx2() {
  return false;
}
BlockCounts MeasureAvx2(const unsigned char*) {
  return {};
}
}  // namespace fips

#endif
