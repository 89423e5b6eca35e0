#include "packet/textscan.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define KAPSUL_X86_VECTORS 1
#endif

namespace {

constexpr std::uint8_t fold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c; }

constexpr std::array<std::uint8_t, 256> fold_table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[std::size_t(c)] = fold(std::uint8_t(c));
    return t;
}();

// The bytes of message text (folded), the most common first; any byte not listed is
// rarer than all of them. Colour codes (3) and line ends are as common as letters there.
constexpr std::string_view common_bytes = " etaoinsrhldcumfpgwyb\r\n.,v\x03k0123456789-'\"x!?:;()/jqz*";

constexpr std::array<std::uint8_t, 256> commonness = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t i = 0; i < common_bytes.size(); ++i)
        t[std::uint8_t(common_bytes[i])] = std::uint8_t(common_bytes.size() - i);
    return t;
}();

constexpr bool is_lower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }

// What one scan needs: the folded text and its two probes. A byte b stands where a
// probe wants w when (b | fold_bit) == w: fold_bit is 0x20 for a letter, which joins
// exactly its two cases, and 0 for any other byte.
struct probe {
    const std::uint8_t* text;
    std::size_t m;
    std::size_t at1, at2;
    std::uint8_t want1, want2;
    std::uint8_t fold1, fold2;
};

bool same_at(const probe& p, const std::uint8_t* s)
{
    for (std::size_t j = 0; j < p.m; ++j)
        if (fold_table[s[j]] != p.text[j]) return false;
    return true;
}

constexpr std::size_t nowhere = std::size_t(-1);

// Candidate starts from..starts-1, one at a time.
std::size_t find_bytewise(const probe& p, const std::uint8_t* data, std::size_t from, std::size_t starts)
{
    for (std::size_t i = from; i < starts; ++i)
        if (std::uint8_t(data[i + p.at1] | p.fold1) == p.want1 && std::uint8_t(data[i + p.at2] | p.fold2) == p.want2 &&
            same_at(p, data + i))
            return i;
    return nowhere;
}

// Sixteen candidate starts at a time in the compiler's own vectors (SSE2, NEON), so
// every processor has a vector scan.
using lanes16 = std::uint8_t __attribute__((vector_size(16)));

lanes16 load16(const std::uint8_t* s)
{
    lanes16 v;
    std::memcpy(&v, s, sizeof v);
    return v;
}

std::size_t block16(const probe& p, const std::uint8_t* data, std::size_t i)
{
    const lanes16 a = load16(data + i + p.at1) | p.fold1;
    const lanes16 b = load16(data + i + p.at2) | p.fold2;
    const lanes16 hit = lanes16((a == p.want1) & (b == p.want2));
    std::uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    if ((words[0] | words[1]) == 0) return nowhere;
    for (std::size_t k = 0; k < 16; ++k)
        if (hit[k] != 0 && same_at(p, data + i + k)) return i + k;
    return nowhere;
}

std::size_t find_portable(const probe& p, const std::uint8_t* data, std::size_t from, std::size_t starts)
{
    if (starts - from < 16) return find_bytewise(p, data, from, starts);
    std::size_t i = from;
    for (; i + 16 <= starts; i += 16)
        if (std::size_t at = block16(p, data, i); at != nowhere) return at;
    // The last block overlaps starts already looked at: none of them held the text.
    return i < starts ? block16(p, data, starts - 16) : nowhere;
}

#ifdef KAPSUL_X86_VECTORS

// Both probes' bytes, for 32 candidate starts from s1 and s2.
__attribute__((target("avx2"))) inline __m256i pairs32(const std::uint8_t* s1, const std::uint8_t* s2, __m256i w1,
                                                       __m256i f1, __m256i w2, __m256i f2)
{
    const __m256i a = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1)), f1);
    const __m256i b = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s2)), f2);
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, w1), _mm256_cmpeq_epi8(b, w2));
}

__attribute__((target("avx2"))) inline std::uint64_t mask_of(__m256i x)
{
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(x)));
}

// The first candidate of mask (bit k: start i + k) that holds the text.
std::size_t first_whole(const probe& p, const std::uint8_t* data, std::size_t i, std::uint64_t mask)
{
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = i + std::size_t(__builtin_ctzll(mask));
        if (same_at(p, data + at)) return at;
    }
    return nowhere;
}

__attribute__((target("avx2"))) std::size_t find_avx2(const probe& p, const std::uint8_t* data, std::size_t from,
                                                      std::size_t starts)
{
    if (starts - from < 32) return find_portable(p, data, from, starts);
    const __m256i w1 = _mm256_set1_epi8(char(p.want1)), f1 = _mm256_set1_epi8(char(p.fold1));
    const __m256i w2 = _mm256_set1_epi8(char(p.want2)), f2 = _mm256_set1_epi8(char(p.fold2));
    const std::uint8_t* s1 = data + p.at1;
    const std::uint8_t* s2 = data + p.at2;
    std::size_t i = from;
    // Four blocks a round, tested together: a round with no candidate costs one branch.
    for (; i + 128 <= starts; i += 128) {
        const __m256i x0 = pairs32(s1 + i, s2 + i, w1, f1, w2, f2);
        const __m256i x1 = pairs32(s1 + i + 32, s2 + i + 32, w1, f1, w2, f2);
        const __m256i x2 = pairs32(s1 + i + 64, s2 + i + 64, w1, f1, w2, f2);
        const __m256i x3 = pairs32(s1 + i + 96, s2 + i + 96, w1, f1, w2, f2);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3));
        if (_mm256_testz_si256(any, any)) continue;
        if (std::size_t at = first_whole(p, data, i, mask_of(x0) | mask_of(x1) << 32); at != nowhere) return at;
        if (std::size_t at = first_whole(p, data, i + 64, mask_of(x2) | mask_of(x3) << 32); at != nowhere) return at;
    }
    for (; i + 32 <= starts; i += 32)
        if (std::size_t at = first_whole(p, data, i, mask_of(pairs32(s1 + i, s2 + i, w1, f1, w2, f2))); at != nowhere)
            return at;
    if (i == starts) return nowhere;
    const std::size_t last = starts - 32;
    return first_whole(p, data, last, mask_of(pairs32(s1 + last, s2 + last, w1, f1, w2, f2)));
}

// Both probes' bytes, for 64 candidate starts: bit k for the start at s1 - at1 + k.
__attribute__((target("avx512bw"))) inline std::uint64_t pairs64(const std::uint8_t* s1, const std::uint8_t* s2,
                                                                 __m512i w1, __m512i f1, __m512i w2, __m512i f2)
{
    const __m512i a = _mm512_or_si512(_mm512_loadu_si512(s1), f1);
    const __m512i b = _mm512_or_si512(_mm512_loadu_si512(s2), f2);
    return _mm512_cmpeq_epi8_mask(a, w1) & _mm512_cmpeq_epi8_mask(b, w2);
}

__attribute__((target("avx512bw"))) std::size_t find_avx512(const probe& p, const std::uint8_t* data, std::size_t from,
                                                            std::size_t starts)
{
    if (starts - from < 64) return find_avx2(p, data, from, starts);
    const __m512i w1 = _mm512_set1_epi8(char(p.want1)), f1 = _mm512_set1_epi8(char(p.fold1));
    const __m512i w2 = _mm512_set1_epi8(char(p.want2)), f2 = _mm512_set1_epi8(char(p.fold2));
    const std::uint8_t* s1 = data + p.at1;
    const std::uint8_t* s2 = data + p.at2;
    std::size_t i = from;
    for (; i + 128 <= starts; i += 128) {
        const std::uint64_t x = pairs64(s1 + i, s2 + i, w1, f1, w2, f2);
        const std::uint64_t y = pairs64(s1 + i + 64, s2 + i + 64, w1, f1, w2, f2);
        if ((x | y) == 0) continue;
        if (std::size_t at = first_whole(p, data, i, x); at != nowhere) return at;
        if (std::size_t at = first_whole(p, data, i + 64, y); at != nowhere) return at;
    }
    for (; i + 64 <= starts; i += 64)
        if (std::size_t at = first_whole(p, data, i, pairs64(s1 + i, s2 + i, w1, f1, w2, f2)); at != nowhere) return at;
    if (i == starts) return nowhere;
    const std::size_t last = starts - 64;
    return first_whole(p, data, last, pairs64(s1 + last, s2 + last, w1, f1, w2, f2));
}

#endif

}  // namespace

folded_text::folded_text(std::string_view text, scan_width width) : width_(width)
{
    text_.reserve(text.size());
    for (char c : text) text_.push_back(char(fold(std::uint8_t(c))));
    // The rarest byte, then the rarest at another place: two bytes that seldom stand
    // together leave few candidates to compare whole.
    auto rank = [&](std::size_t i) { return commonness[std::uint8_t(text_[i])]; };
    for (std::size_t i = 1; i < text_.size(); ++i)
        if (rank(i) < rank(at1_)) at1_ = i;
    at2_ = at1_;
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (i != at1_ && (at2_ == at1_ || rank(i) < rank(at2_))) at2_ = i;
}

std::size_t folded_text::find(const std::uint8_t* data, std::size_t n) const
{
    const std::size_t m = text_.size();
    if (m == 0 || n < m) return n;
    const auto* t = reinterpret_cast<const std::uint8_t*>(text_.data());
    const probe p{t,
                  m,
                  at1_,
                  at2_,
                  t[at1_],
                  t[at2_],
                  std::uint8_t(is_lower(t[at1_]) ? 0x20 : 0),
                  std::uint8_t(is_lower(t[at2_]) ? 0x20 : 0)};
    const std::size_t starts = n - m + 1;
    std::size_t at = nowhere;
    switch (width_) {
#ifdef KAPSUL_X86_VECTORS
    case scan_width::avx512: at = find_avx512(p, data, 0, starts); break;
    case scan_width::avx2: at = find_avx2(p, data, 0, starts); break;
#else
    case scan_width::avx512:
    case scan_width::avx2:
#endif
    case scan_width::portable: at = find_portable(p, data, 0, starts); break;
    }
    return at == nowhere ? n : at;
}

scan_width folded_text::widest()
{
#ifdef KAPSUL_X86_VECTORS
    static const scan_width w = __builtin_cpu_supports("avx512bw") ? scan_width::avx512
                                : __builtin_cpu_supports("avx2")   ? scan_width::avx2
                                                                   : scan_width::portable;
    return w;
#else
    return scan_width::portable;
#endif
}

std::vector<scan_width> folded_text::available()
{
    std::vector<scan_width> v{scan_width::portable};
    if (widest() != scan_width::portable) v.push_back(scan_width::avx2);
    if (widest() == scan_width::avx512) v.push_back(scan_width::avx512);
    return v;
}

bool body_search::feed(const std::uint8_t* data, std::size_t n)
{
    const std::size_t m = text_.size();
    if (m == 0) return false;
    if (!tail_.empty()) {
        // A match may start in the bytes before this piece.
        std::string joint = tail_;
        joint.append(reinterpret_cast<const char*>(data), std::min(n, m - 1));
        if (holds(reinterpret_cast<const std::uint8_t*>(joint.data()), joint.size())) return true;
    }
    if (holds(data, n)) return true;
    if (m == 1) return false;
    if (n >= m - 1) {
        tail_.assign(reinterpret_cast<const char*>(data + n - (m - 1)), m - 1);
    } else {
        tail_.append(reinterpret_cast<const char*>(data), n);
        if (tail_.size() > m - 1) tail_.erase(0, tail_.size() - (m - 1));
    }
    return false;
}
