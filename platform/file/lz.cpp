// Packed data: header reading, the bounded decoder and the compressor.
#include "platform/file/lz.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace {

// Command forms, by the first byte b0 of a command:
//   0x00-0x7F  2 bytes: b0&3 literals, length ((b0>>2)&7)+3, offset ((b0&0x60)<<3)+b1+1
//   0x80-0xBF  3 bytes: b1>>6 literals, length (b0&0x3F)+4, offset ((b1&0x3F)<<8)+b2+1
//   0xC0-0xDF  4 bytes: b0&3 literals, length ((b0&0x0C)<<6)+b3+5, offset ((b0&0x10)<<12)+(b1<<8)+b2+1
//   0xE0-0xFB  1 byte: ((b0&0x1F)<<2)+4 literals, no copy
//   0xFC-0xFF  1 byte: b0&3 literals, then the stream ends
// Literals follow the command bytes; a back-reference then copies length bytes from offset bytes
// before the output position, byte by byte in increasing order (so it may overlap its own output).

constexpr int kWindow = 16384;
constexpr int kMaxMatch = 1028;

uint32_t readBig(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Width of the size field for the kinds of the header family (bit 0 of the kind cleared); 0 for a kind
// that carries no known size.
int sizeWidth(uint8_t kind) {
  switch (kind & 0xFE) {
    case 0x10: case 0x18: case 0x1A: case 0x1E: case 0x30: case 0x32: case 0x34: case 0x46:
      return 3;
    case 0x90: case 0x98: case 0x9A: case 0x9E: case 0xB0: case 0xB2: case 0xB4: case 0xC6:
      return 4;
    default:
      return 0;
  }
}

struct Header {
  uint32_t size;      // unpacked size
  size_t streamAt;    // first byte of the command stream
};

// Reads a header of a decodable kind (0x10, 0x11, 0x90, 0x91); the second byte is not tested here.
bool readDecodableHeader(const uint8_t* src, size_t srcSize, Header* h) {
  if (srcSize < 2) return false;
  const uint8_t kind = src[0];
  if ((kind & 0xFE) != 0x10 && (kind & 0xFE) != 0x90) return false;
  const int width = (kind & 0x80) ? 4 : 3;
  const size_t sizeAt = 2 + ((kind & 1) ? width : 0);
  if (srcSize < sizeAt + width) return false;
  h->size = readBig(src + sizeAt, width);
  h->streamAt = sizeAt + width;
  return true;
}

// Copies a back-reference of len bytes from off bytes back. The caller has checked that off does not
// reach before the output start and that len bytes fit before outEnd.
inline void copyMatch(uint8_t* op, size_t off, size_t len, const uint8_t* outEnd) {
  const uint8_t* from = op - off;
  if (off >= 8 && static_cast<size_t>(outEnd - op) >= len + 8) {
    // Eight bytes at a time; every chunk read was completed by an earlier chunk because off >= 8. The
    // last chunk may write up to 7 bytes past the match, inside the output, later overwritten.
    uint8_t* end = op + len;
    do {
      uint64_t chunk;
      std::memcpy(&chunk, from, 8);
      std::memcpy(op, &chunk, 8);
      op += 8;
      from += 8;
    } while (op < end);
  } else if (off == 1) {
    std::memset(op, *from, len);
  } else {
    for (size_t i = 0; i < len; ++i) op[i] = from[i];
  }
}

// Walks the command stream from in to inEnd. With kWrite the output goes to out (exactly outSize bytes
// are expected); without it only the counts are checked. On success stores the position after the end
// command's literals.
template <bool kWrite>
int decodeStream(const uint8_t* in, const uint8_t* inEnd, uint8_t* out, size_t outSize, const uint8_t** end) {
  const uint8_t* ip = in;
  size_t pos = 0;
  for (;;) {
    if (ip >= inEnd) return PACK_ERR_TRUNCATED;
    const uint32_t b0 = ip[0];
    size_t lit, len, off;
    const size_t avail = static_cast<size_t>(inEnd - ip);
    if (b0 < 0x80) {
      if (avail < 2) return PACK_ERR_TRUNCATED;
      lit = b0 & 3;
      len = ((b0 >> 2) & 7) + 3;
      off = ((b0 & 0x60) << 3) + ip[1] + 1;
      ip += 2;
    } else if (b0 < 0xC0) {
      if (avail < 3) return PACK_ERR_TRUNCATED;
      lit = ip[1] >> 6;
      len = (b0 & 0x3F) + 4;
      off = ((ip[1] & 0x3Fu) << 8) + ip[2] + 1;
      ip += 3;
    } else if (b0 < 0xE0) {
      if (avail < 4) return PACK_ERR_TRUNCATED;
      lit = b0 & 3;
      len = ((b0 & 0x0Cu) << 6) + ip[3] + 5;
      off = ((b0 & 0x10u) << 12) + (static_cast<uint32_t>(ip[1]) << 8) + ip[2] + 1;
      ip += 4;
    } else {
      // Literal run, or the end command with its last literals.
      lit = (b0 < 0xFC) ? ((b0 & 0x1F) << 2) + 4 : (b0 & 3);
      ++ip;
      if (static_cast<size_t>(inEnd - ip) < lit) return PACK_ERR_TRUNCATED;
      if (outSize - pos < lit) return PACK_ERR_ROOM;
      if constexpr (kWrite) {
        if (lit) std::memcpy(out + pos, ip, lit);
      }
      ip += lit;
      pos += lit;
      if (b0 >= 0xFC) {
        if (pos != outSize) return PACK_ERR_SHORT;
        *end = ip;
        return 0;
      }
      continue;
    }
    // Literals before the copy (0-3).
    if (static_cast<size_t>(inEnd - ip) < lit) return PACK_ERR_TRUNCATED;
    if (outSize - pos < lit) return PACK_ERR_ROOM;
    if constexpr (kWrite) {
      if (outSize - pos >= 4 && inEnd - ip >= 4) {
        std::memcpy(out + pos, ip, 4);  // the extra bytes are overwritten by the copy or later output
      } else {
        for (size_t i = 0; i < lit; ++i) out[pos + i] = ip[i];
      }
    }
    ip += lit;
    pos += lit;
    if (off > pos) return PACK_ERR_OFFSET;
    if (outSize - pos < len) return PACK_ERR_ROOM;
    if constexpr (kWrite) copyMatch(out + pos, off, len, out + outSize);
    pos += len;
  }
}

int32_t* g_heads = nullptr;
int32_t* g_links = nullptr;

// Output of the compressor: counts always, writes when asked and while the room lasts.
class Sink {
 public:
  Sink(uint8_t* dst, size_t room, bool write) : dst_(dst), room_(room), write_(write) {}
  void put(uint8_t b) {
    if (write_) {
      if (n_ < room_) dst_[n_] = b; else full_ = true;
    }
    ++n_;
  }
  void put(const uint8_t* p, size_t count) {
    if (count == 0) return;
    if (write_) {
      if (room_ - (n_ < room_ ? n_ : room_) >= count) std::memcpy(dst_ + n_, p, count); else full_ = true;
    }
    n_ += count;
  }
  size_t count() const { return n_; }
  bool failed() const { return full_; }

 private:
  uint8_t* dst_;
  size_t room_;
  bool write_;
  size_t n_ = 0;
  bool full_ = false;
};

// Flushes pending literals in runs of a multiple of four (at most 112) while more than three remain.
void flushRuns(Sink& sink, const uint8_t* lit, size_t& pending) {
  while (pending > 3) {
    size_t run = pending & ~static_cast<size_t>(3);
    if (run > 112) run = 112;
    sink.put(static_cast<uint8_t>(0xE0 + ((run - 4) >> 2)));
    sink.put(lit, run);
    lit += run;
    pending -= run;
  }
}

static_assert(std::endian::native == std::endian::little, "the match search compares words little-endian");

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Common length of a and b, at most limit; reads no byte at or past either's limit.
inline int64_t matchLength(const uint8_t* a, const uint8_t* b, int64_t limit) {
  int64_t n = 0;
  while (n + 8 <= limit) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x) return n + (__builtin_ctzll(x) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The packer's match search.
//
// The format fixes the choice of a match: of the positions in the window that share the first three
// bytes, taken nearest first, a candidate replaces the best so far when it is longer and its length
// less its command's size beats the best's. Only a candidate longer than the best so far can replace
// it, so once the best is B bytes long every later winner shares the first B + 1 bytes with the
// current position. The search therefore keeps hash chains for several prefix lengths (kLevels) and,
// as the best grows, moves from the candidate it stands on to the chain of the longest prefix that
// candidate shares: every position it skips differs within that prefix and could not have won. The
// candidates it does visit come in the same order, so the choice is exactly that of a walk over every
// candidate, without the walk's cost on repetitive data (a two-letter text puts thousands of positions
// behind each three-byte prefix). When the candidate it stands on shares fewer bytes than the best
// allows, it enters the longer prefix's chain from the current position's own head instead, past the
// candidates already seen (pixel rows put thousands of positions behind three bytes and none behind
// four). Runs of one byte are walked a run at a time (walkRun).
//
// The walk starts on the chains of four bytes: a candidate that shares only three scores one at best
// (and only nearer than 1024 bytes), so the three-byte chains are looked at afterwards, near p, and
// only when the walk found nothing that scores more. Each level's chains are filled in only when a
// search asks for that level (catchUp), and a search that wants a longer prefix than the chains kept
// up to date offer stays on a shorter one until the candidates it met there have paid for bringing
// the longer one up to date (affordable): on text most positions lie inside long matches, and keeping
// every level current would cost more than the few searches that reach the longest prefixes save.
// Any level at or below the one the best allows holds every candidate that can still win, so these
// choices change the work, never the match.
//
// Positions are stored as unsigned 32-bit numbers counted from `first`; 0xFFFFFFFF marks an empty head
// and is never a position, since a match never starts in the last four bytes.
constexpr int kLevels[PACK_MATCHLEVELS] = {3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMul32 = 0x9E3779B1u;
constexpr uint64_t kMul64 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMix64 = 0xC2B2AE3D27D4EB4Full;
// Shortest run of one byte at p that the search takes a run at a time.
constexpr int64_t kRunMin = 8;
// What one candidate met on a lower level than the search wanted costs, in positions entered.
constexpr int64_t kVisitCredit = 4;

struct Match {
  int64_t length;
  int64_t cost;
  int64_t offset;  // distance less one, as the commands store it
};

class MatchFinder {
 public:
  // heads: two regions of 1 << firstBits entries for the three- and four-byte prefixes, then
  // PACK_MATCHLEVELS - 2 regions of headStride entries (1 << headBits of each in use); links:
  // PACK_MATCHLEVELS regions of slotMask + 1 entries, where slotMask + 1 is a power of two of at least
  // min(length, kWindow).
  MatchFinder(const uint8_t* src, int64_t length, uint32_t first, uint32_t* heads, int firstBits,
              uint32_t headStride, int headBits, uint32_t* links, uint32_t slotMask)
      : src_(src), length_(length), first_(first), heads_(heads), firstStride_(1u << firstBits),
        headStride_(headStride), links_(links), slotMask_(slotMask), shiftFirst_(32 - firstBits),
        shift64_(64 - headBits) {
    for (int level = 0; level < PACK_MATCHLEVELS; ++level) {
      uint32_t* h = headsOf(level);
      const uint32_t count = level <= 1 ? firstStride_ : 1u << headBits;
      for (uint32_t i = 0; i < count; ++i) h[i] = kNone;
    }
  }

  // Brings the chains of one level up to date with every position before p. Positions are entered
  // lazily, one level at a time, when the search asks for that level: a level that no search reaches
  // costs nothing, and positions that left the window meanwhile are never entered (a link to an older
  // position, or a stale head, ends the walk all the same). A position is entered only while its
  // prefix still ends four bytes before the end of the source (a longer one is never matched).
  // Only the positions from p - reach on are needed (the three-byte chains are read within 1024).
  void catchUp(int level, int64_t p, int64_t reach = kWindow) {
    if (done_[level] >= p) return;
    const int64_t n = kLevels[level];
    uint32_t* heads = headsOf(level);
    uint32_t* links = links_ + static_cast<size_t>(level) * (slotMask_ + 1);
    int64_t q = done_[level];
    if (q < p - reach) q = p - reach;
    const int64_t end = p < length_ - 4 - n + 1 ? p : length_ - 4 - n + 1;
    for (; q < end; ++q) {
      const uint8_t* s = src_ + q;
      const uint32_t hash = hashAt(level, s);
      const uint32_t at = first_ + static_cast<uint32_t>(q);
      const uint32_t previous = heads[hash];
      links[at & slotMask_] = previous;
      heads[hash] = at;
      // Inside a run of one byte every prefix repeats the one before, so each position's link is the
      // previous position: those links are written without hashing, and only the head moves along.
      // A run shows itself by a position linked to the one before it.
      if (previous == at - 1 && q + 8 < length_ && load64(s) == 0x0101010101010101ull * s[0])
        q = skipRun(level, q, end, hash);
    }
    done_[level] = p;
  }

  // Enters the positions of a run of one byte that starts at q (entered already with that hash): each
  // links to the one before it. Returns the last position entered. Kept out of line: runs are rare
  // and the loop that enters positions is the packer's busiest.
  __attribute__((noinline)) int64_t skipRun(int level, int64_t q, int64_t end, uint32_t hash) {
    const int64_t n = kLevels[level];
    const uint8_t* s = src_ + q;
    const int64_t room = length_ - 4 - q;
    // The run is measured only as far as the positions to enter reach.
    const int64_t reach = end + n - q;
    const int64_t runEnd = q + 1 + matchLength(s, s + 1, reach < room - 1 ? reach : room - 1);
    int64_t last = runEnd - n;
    if (last > end - 1) last = end - 1;
    if (last <= q) return q;
    uint32_t* links = links_ + static_cast<size_t>(level) * (slotMask_ + 1);
    for (int64_t x = q + 1; x <= last; ++x) {
      const uint32_t y = first_ + static_cast<uint32_t>(x);
      links[y & slotMask_] = y - 1;
    }
    headsOf(level)[hash] = first_ + static_cast<uint32_t>(last);
    return last;
  }

  // The level whose chains the search follows when it may go up to `target`: the highest one at or
  // below it that is up to date, or whose catching up the search has paid for. A level is paid for by
  // the candidates the search met on a lower level while it wanted that one (credit_): a level that
  // would save few of them is not worth entering every position for, and the chains of any level at
  // or below the target hold every candidate that can still win, so the choice is the same.
  int affordable(int target, int64_t p) {
    for (int level = target; level > 0; --level) {
      if (done_[level] >= p) return level;
      int64_t cost = p - done_[level];
      if (cost > kWindow) cost = kWindow;
      if (credit_[level] >= cost) {
        credit_[level] -= cost;
        catchUp(level, p);
        return level;
      }
    }
    return 0;
  }

  // The match the format chooses at p (nothing better than length 2 at cost 2 when none qualifies);
  // limit is the longest match allowed there.
  Match find(int64_t p, int64_t limit) {
    const uint8_t* cur = src_ + p;
    const int64_t lowest = p - (kWindow - 1);
    const int64_t oldest = lowest > 0 ? lowest : 0;
    Match best{2, 2, 0};
    // Takes a candidate of common length len at position cand when the format's rule prefers it;
    // true when nothing can beat it any more.
    auto consider = [&](int64_t len, int64_t cand) {
      if (len <= best.length) return false;
      const int64_t o = p - cand - 1;
      const int64_t cost = (o < 1024 && len <= 10) ? 2 : (o < 16384 && len <= 67) ? 3 : 4;
      if (len - cost <= best.length - best.cost) return false;
      best = Match{len, cost, o};
      return len >= limit;
    };
    // When p starts with a run of one byte (run bytes of it, up to limit), candidates inside runs of
    // that byte are taken a run at a time.
    int64_t run = 0;
    uint64_t runPattern = 0;
    if (limit >= kRunMin) {
      runPattern = 0x0101010101010101ull * cur[0];
      if (load64(cur) == runPattern) run = matchLength(cur, cur + 1, limit - 1) + 1;
    }
    // Candidates that share four bytes or more are walked first, on the chains of four bytes and up;
    // one that shares only three can win only near p (below), so the three-byte chains are looked at
    // only there and only when the walk found nothing better.
    int level = 1;
    int wanted = 1;  // the level the best so far would let the search go up to
    catchUp(1, p);
    uint32_t at = headsOf(1)[hashAt(1, cur)];
    while (at != kNone) {
      const int64_t cand = int64_t(at) - int64_t(first_);
      if (cand < lowest) break;
      const uint8_t* c = src_ + cand;
      int64_t len;
      if (run > 0 && load64(c) == runPattern) {
        len = matchLength(c, cur, limit);
        if (consider(len, cand)) break;
        const int64_t start = runStart(cand, oldest);
        if (start < cand) {
          int64_t startLen;
          if (walkRun(p, cand, len, run, start, limit, consider, &startLen)) break;
          // Every position of the run down to its start is accounted for; older candidates follow the
          // start in the chain of any prefix length it shares.
          wanted = levelFor(best.length + 1);
          level = affordable(levelFor(startLen < best.length + 1 ? startLen : best.length + 1), p);
          if (level < 1) level = 1;  // the run's start shares at least eight bytes with p
          at = next(level, first_ + static_cast<uint32_t>(start));
          continue;
        }
      } else {
        if (c[best.length] != cur[best.length]) {
          for (int l = level + 1; l <= wanted; ++l) credit_[l] += kVisitCredit;
          at = next(level, at);
          continue;
        }
        len = matchLength(c, cur, limit);
        if (consider(len, cand)) break;
      }
      // Later winners share best + 1 bytes with p. This candidate lies in the chain of every prefix
      // length it shares; when it shares fewer than the best allows, the chain of that longer prefix
      // is entered from p's own head, past the candidates already seen.
      const int want = levelFor(best.length + 1);
      wanted = want;
      if (want > level) {
        for (int l = level + 1; l <= want; ++l) credit_[l] += kVisitCredit;
        const int chosen = affordable(want, p);
        if (chosen > level) {
          level = chosen;
          if (len < kLevels[level]) {
            at = headsOf(level)[hashAt(level, cur)];
            while (at != kNone && int64_t(at) - int64_t(first_) >= cand) at = next(level, at);
            continue;
          }
        }
      }
      at = next(level, at);
    }
    // A candidate sharing three bytes scores one (at a distance below 1024; none further away),
    // which every candidate sharing four matches or beats. So the nearest one below 1024 is taken
    // when the walk's best scores one at most and lies further away (the nearer of two equals wins).
    if (best.length - best.cost <= 1) {
      catchUp(0, p, 1024);
      const int64_t bestCand = best.length > 2 ? p - best.offset - 1 : -1;
      for (uint32_t at = headsOf(0)[hashAt(0, cur)]; at != kNone; at = next(0, at)) {
        const int64_t cand = int64_t(at) - int64_t(first_);
        if (cand < p - 1024 || cand <= bestCand) break;
        if ((load32(src_ + cand) & 0xFFFFFFu) == (load32(cur) & 0xFFFFFFu)) {
          best = Match{3, 2, p - cand - 1};
          break;
        }
      }
    }
    return best;
  }

 private:
  // Longest prefix length whose chain holds every candidate sharing n bytes with p (n >= 3).
  static int levelFor(int64_t n) {
    int level = 0;
    while (level + 1 < PACK_MATCHLEVELS && kLevels[level + 1] <= n) ++level;
    return level;
  }

  // Hash of the prefix of one level at s.
  uint32_t hashAt(int level, const uint8_t* s) const {
    const uint32_t w = load32(s);
    if (level == 0) return ((w & 0xFFFFFFu) * kMul32) >> shiftFirst_;
    if (level == 1) return (w * kMul32) >> shiftFirst_;
    const uint64_t w0 = load64(s);
    if (level == 2) return static_cast<uint32_t>(((w0 << 16) * kMul64) >> shift64_);
    uint64_t acc = w0 * kMul64;
    if (level == 3) return static_cast<uint32_t>(acc >> shift64_);
    if (level == 4) return static_cast<uint32_t>(((acc ^ load64(s + 4)) * kMix64) >> shift64_);
    acc = (acc ^ load64(s + 8)) * kMix64;
    if (level == 5) return static_cast<uint32_t>(acc >> shift64_);
    acc = (acc ^ load64(s + 16)) * kMix64;
    if (level == 6) return static_cast<uint32_t>(acc >> shift64_);
    acc = (acc ^ load64(s + 24)) * kMix64;
    if (level == 7) return static_cast<uint32_t>(acc >> shift64_);
    acc = (acc ^ load64(s + 32)) * kMix64;
    acc = (acc ^ load64(s + 40)) * kMix64;
    if (level == 8) return static_cast<uint32_t>(acc >> shift64_);
    acc = (acc ^ load64(s + 48)) * kMix64;
    acc = (acc ^ load64(s + 56)) * kMix64;
    return static_cast<uint32_t>(acc >> shift64_);
  }

  // The candidates of one run of p's first byte, older than cand down to the run's start, as the
  // walk would meet them one by one. p starts with `run` bytes of that value; cand lies in the run and
  // shares len bytes with p. A position r bytes before the run's end shares min(r, run) bytes with p,
  // more only when r == run. So positions nearer the run's end than `run` share one byte more for
  // every step back; with its command cost unchanged such a step also gains a byte, so of a stretch of
  // steps at one cost only its last can decide the walk's choice, and the cost changes at no more
  // than three steps (length 11, offset 1024, length 68). The position `run` bytes before the end is
  // measured; every older one shares exactly `run` bytes at a greater distance, so only the first of
  // them can be chosen. Stores what the run's start shares with p; true when the walk is over.
  template <typename Consider>
  bool walkRun(int64_t p, int64_t cand, int64_t len, int64_t run, int64_t start, int64_t limit,
               Consider& consider, int64_t* startLen) const {
    const uint8_t* cur = src_ + p;
    if (len >= run) {
      // cand's run reaches at least `run` bytes: every older position shares exactly `run`.
      *startLen = run;
      return consider(run, cand - 1);
    }
    // Here cand is len bytes before its run's end.
    const int64_t target = cand - (run - len);
    const int64_t stretchEnd = start > target + 1 ? start : target + 1;
    const int64_t steps = cand - stretchEnd;
    if (steps > 0) {
      const int64_t offset = p - cand - 1;
      int64_t cuts[4];
      int count = 0;
      for (int64_t k : {11 - len, 1024 - offset, 68 - len})
        if (k > 1 && k <= steps) cuts[count++] = k;
      std::sort(cuts, cuts + count);
      cuts[count++] = steps + 1;
      for (int i = 0; i < count; ++i) {
        const int64_t last = cuts[i] - 1;  // last step before the cost may change
        if (last >= 1 && (i == 0 || cuts[i - 1] <= last) && consider(len + last, cand - last)) return true;
      }
    }
    if (target < start) {
      *startLen = len + (cand - start);
      return false;
    }
    const int64_t targetLen = matchLength(src_ + target, cur, limit);
    if (consider(targetLen, target)) return true;
    if (target == start) {
      *startLen = targetLen;
      return false;
    }
    *startLen = run;
    return consider(run, target - 1);
  }

  uint32_t* headsOf(int level) const {
    return level <= 1 ? heads_ + level * firstStride_ : heads_ + 2 * firstStride_ + static_cast<size_t>(level - 2) * headStride_;
  }

  uint32_t next(int level, uint32_t at) const {
    return links_[static_cast<size_t>(level) * (slotMask_ + 1) + (at & slotMask_)];
  }

  // First position y >= floor such that src[y..x] are all equal.
  int64_t runStart(int64_t x, int64_t floor) const {
    const uint8_t v = src_[x];
    const uint64_t pattern = 0x0101010101010101ull * v;
    int64_t y = x;
    while (y - 8 >= floor) {
      const uint64_t diff = load64(src_ + y - 8) ^ pattern;
      if (diff) return y - (__builtin_clzll(diff) >> 3);
      y -= 8;
    }
    while (y > floor && src_[y - 1] == v) --y;
    return y;
  }

  const uint8_t* src_;
  int64_t length_;
  uint32_t first_;
  uint32_t* heads_;
  uint32_t firstStride_;
  uint32_t headStride_;
  uint32_t* links_;
  uint32_t slotMask_;
  int64_t done_[PACK_MATCHLEVELS] = {};  // every position before done_[level] is in that level's chains
  int64_t credit_[PACK_MATCHLEVELS] = {};  // candidates met below a level the search wanted, weighted
  int shiftFirst_;
  int shift64_;
};

}  // namespace

const char* PACK_errortext(int error) {
  switch (error) {
    case PACK_ERR_NOSOURCE: return "no packed data";
    case PACK_ERR_HEADER: return "not a packed block";
    case PACK_ERR_TRUNCATED: return "packed stream is truncated";
    case PACK_ERR_ROOM: return "packed stream produces more than its size";
    case PACK_ERR_OFFSET: return "packed stream refers before its output";
    case PACK_ERR_SHORT: return "packed stream produces less than its size";
    default: return error >= 0 ? "no error" : "unknown error";
  }
}

uint32_t PACK_unpackedsize(const void* source, size_t sourceSize) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (!src || sourceSize < 2 || src[1] != 0xFB) return 0;
  const int width = sizeWidth(src[0]);
  if (width == 0) return 0;
  const size_t at = (src[0] == 0x11 || src[0] == 0x91) ? 2 + width : 2;
  if (sourceSize < at + width) return 0;
  return readBig(src + at, width);
}

uint32_t PACK_getsize(const void* source, size_t sourceSize) { return PACK_unpackedsize(source, sourceSize); }

bool PACK_plausiblesize(uint32_t unpacked, size_t packed) {
  return static_cast<uint64_t>(unpacked) <= static_cast<uint64_t>(packed) * 257u;
}

bool PACK_ispacked(const void* source, size_t sourceSize) { return PACK_headersize(source, sourceSize) != 0; }

size_t PACK_headersize(const void* source, size_t sourceSize) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  Header h;
  if (!src || !readDecodableHeader(src, sourceSize, &h) || src[1] != 0xFB) return 0;
  return h.streamAt;
}

int64_t PACK_decode(void* destination, size_t room, const void* source, size_t sourceSize, size_t* packedLength) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (!src || sourceSize == 0) return PACK_ERR_NOSOURCE;
  Header h;
  if (!readDecodableHeader(src, sourceSize, &h)) return PACK_ERR_HEADER;
  if (room < h.size) return PACK_ERR_ROOM;
  if (h.size > 0 && !destination) return PACK_ERR_ROOM;
  const uint8_t* end = nullptr;
  const int rc = decodeStream<true>(src + h.streamAt, src + sourceSize, static_cast<uint8_t*>(destination),
                                    h.size, &end);
  if (rc < 0) return rc;
  if (packedLength) *packedLength = static_cast<size_t>(end - src);
  return h.size;
}

uint32_t PACK_unpack(const void* source, size_t sourceSize, void* destination, size_t room) {
  if (PACK_headersize(source, sourceSize) == 0) return 0;
  const int64_t rc = PACK_decode(destination, room, source, sourceSize, nullptr);
  return rc > 0 ? static_cast<uint32_t>(rc) : 0;
}

int64_t PACK_scan(const void* source, size_t sourceSize, size_t* packedLength) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (!src || sourceSize == 0) return PACK_ERR_NOSOURCE;
  Header h;
  if (!readDecodableHeader(src, sourceSize, &h)) return PACK_ERR_HEADER;
  const uint8_t* end = nullptr;
  const int rc = decodeStream<false>(src + h.streamAt, src + sourceSize, nullptr, h.size, &end);
  if (rc < 0) return rc;
  if (packedLength) *packedLength = static_cast<size_t>(end - src);
  return h.size;
}

size_t PACK_bound(size_t length) { return length + length / 112 + 16; }

void PACK_setworktables(int32_t* heads, int32_t* links) {
  g_heads = heads;
  g_links = links;
}

size_t PACK_compress(const void* source, size_t length, void* destination, size_t room, bool write) {
  return PACK_compressfrom(source, length, destination, room, write, 0);
}

size_t PACK_compressfrom(const void* source, size_t length, void* destination, size_t room, bool write,
                         uint32_t first) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (length > 0xFFFFFFFFu || (length > 0 && !src)) return 0;
  if (uint64_t(first) + length > 0xFFFFFFFFu) return 0;
  if (write && !destination) return 0;
  Sink sink(static_cast<uint8_t*>(destination), room, write);

  // Header.
  if (length <= 0xFFFFFF) {
    sink.put(0x10);
    sink.put(0xFB);
  } else {
    sink.put(0x90);
    sink.put(0xFB);
    sink.put(static_cast<uint8_t>(length >> 24));
  }
  sink.put(static_cast<uint8_t>(length >> 16));
  sink.put(static_cast<uint8_t>(length >> 8));
  sink.put(static_cast<uint8_t>(length));

  // Small sources get small hash tables (the heads are cleared for every call) and, when they fit in
  // the window, one link per byte; the choice of matches does not depend on the table sizes.
  int headBits = std::bit_width(length);
  if (headBits < 6) headBits = 6;
  const int firstBits = headBits > PACK_FIRSTHEADBITS ? PACK_FIRSTHEADBITS : headBits;
  if (headBits > PACK_HEADBITS) headBits = PACK_HEADBITS;
  uint32_t slots = length < size_t(kWindow) ? std::bit_ceil(static_cast<uint32_t>(length | 1)) : kWindow;
  uint32_t headStride = 1u << PACK_HEADBITS;
  uint32_t* heads = reinterpret_cast<uint32_t*>(g_heads);
  uint32_t* links = reinterpret_cast<uint32_t*>(g_links);
  bool own = false;
  if (!heads || !links) {
    // Per-call tables come from the C heap: they live only for this call and must not fail into the
    // game heaps' exhaustion path. Without them nothing is packed (never a header without its stream).
    headStride = 1u << headBits;
    heads = static_cast<uint32_t*>(
        std::malloc(sizeof(uint32_t) * ((size_t(2) << firstBits) + size_t(headStride) * (PACK_MATCHLEVELS - 2))));
    links = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * slots * PACK_MATCHLEVELS));
    own = true;
    if (!heads || !links) {
      std::free(heads);
      std::free(links);
      return 0;
    }
  } else {
    slots = kWindow;  // the preallocated links have room for the whole window at every level
  }
  MatchFinder finder(src, static_cast<int64_t>(length), first, heads, firstBits, headStride, headBits, links,
                     slots - 1);

  int64_t p = 0;
  int64_t remaining = static_cast<int64_t>(length) - 4;
  int64_t litStart = 0;  // first pending literal
  size_t pending = 0;

  while (remaining >= 0) {
    // With fewer than four bytes left no match is taken, whatever the search would find.
    Match best{2, 2, 0};
    if (remaining >= 4) best = finder.find(p, remaining < kMaxMatch ? remaining : kMaxMatch);

    if (best.cost < best.length) {
      flushRuns(sink, src + litStart, pending);
      litStart = p - static_cast<int64_t>(pending);
      const uint32_t lit = static_cast<uint32_t>(pending);
      const uint32_t o = static_cast<uint32_t>(best.offset);
      const uint32_t len = static_cast<uint32_t>(best.length);
      if (best.cost == 2) {
        sink.put(static_cast<uint8_t>(((o >> 3) & 0x60) | ((len - 3) << 2) | lit));
        sink.put(static_cast<uint8_t>(o));
      } else if (best.cost == 3) {
        sink.put(static_cast<uint8_t>(0x80 | (len - 4)));
        sink.put(static_cast<uint8_t>((lit << 6) | (o >> 8)));
        sink.put(static_cast<uint8_t>(o));
      } else {
        sink.put(static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | (((len - 5) >> 6) & 0x0C) | lit));
        sink.put(static_cast<uint8_t>(o >> 8));
        sink.put(static_cast<uint8_t>(o));
        sink.put(static_cast<uint8_t>(len - 5));
      }
      sink.put(src + litStart, pending);
      p += best.length;
      remaining -= best.length;
      pending = 0;
      litStart = p;
    } else {
      ++pending;
      ++p;
      --remaining;
    }
  }

  // The last bytes are never part of a match.
  pending = length - static_cast<size_t>(litStart);
  flushRuns(sink, src + litStart, pending);
  litStart = static_cast<int64_t>(length - pending);
  sink.put(static_cast<uint8_t>(0xFC + pending));
  if (pending) sink.put(src + litStart, pending);

  if (own) {
    std::free(heads);
    std::free(links);
  }
  if (sink.failed()) return 0;
  return sink.count();
}
