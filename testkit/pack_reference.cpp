/*
 * Compresses a buffer with hash chains over a 16,384-byte window, taking the best match found at
 * each position. The heads table holds the newest position of each bucket and links the one before
 * it, so a search walks from near to far. A match that saves bytes becomes a back-reference
 * carrying up to three literals; other bytes stay pending until a run, a back-reference or the end
 * command writes them.
 */
#include "testkit/pack_reference.h"

namespace {

constexpr int kWindow = 16384;
// The four-byte command stores the length less 5 in ten bits, so 1023 + 5 is the longest match.
constexpr int kMaxMatch = 1028;
constexpr int kHeads = 7331;

uint32_t hashAt(const uint8_t* s) {
  const uint32_t key = ((static_cast<uint32_t>(s[0]) << 16) | (255u - s[2])) ^ ((s[1] ^ 0xAAu) << 8);
  return key % kHeads;
}

// Leaves 0 to 3 literals for the next command: 119 pending become runs of 112 and 4, with 3 left.
// The lit pointer is a copy, so the caller must move its own start afterwards.
void flushRuns(std::vector<uint8_t>& out, const uint8_t* lit, size_t& pending) {
  while (pending > 3) {
    size_t run = pending & ~static_cast<size_t>(3);
    if (run > 112) run = 112;
    out.push_back(static_cast<uint8_t>(0xE0 + ((run - 4) >> 2)));
    out.insert(out.end(), lit, lit + run);
    lit += run;
    pending -= run;
  }
}

}  // namespace

namespace testkit {

std::vector<uint8_t> packStraightforward(const uint8_t* src, size_t length) {
  std::vector<uint8_t> out;
  if (length <= 0xFFFFFF) {
    out = {0x10, 0xFB};
  } else {
    out = {0x90, 0xFB, static_cast<uint8_t>(length >> 24)};
  }
  out.push_back(static_cast<uint8_t>(length >> 16));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));

  std::vector<int64_t> heads(kHeads, -1), links(kWindow, -1);
  auto insert = [&](int64_t q) {
    const uint32_t bucket = hashAt(src + q);
    links[q & (kWindow - 1)] = heads[bucket];
    heads[bucket] = q;
  };

  int64_t p = 0;
  // Holding back four bytes keeps the three-byte hash and the comparisons inside the input. The
  // count is signed, so inputs under four bytes skip the loop.
  int64_t remaining = static_cast<int64_t>(length) - 4;
  int64_t litStart = 0;
  size_t pending = 0;
  while (remaining >= 0) {
    const int64_t limit = remaining < kMaxMatch ? remaining : kMaxMatch;
    const int64_t lowest = p - (kWindow - 1);
    int64_t bestLen = 2, bestCost = 2, bestOff = 0;
    for (int64_t cand = heads[hashAt(src + p)]; cand >= 0 && cand >= lowest; cand = links[cand & (kWindow - 1)]) {
      // A longer match must agree at this byte, so one test can drop the candidate early.
      if (src[cand + bestLen] != src[p + bestLen]) continue;
      int64_t len = 0;
      while (len < limit && src[cand + len] == src[p + len]) ++len;
      if (len > bestLen) {
        const int64_t o = p - cand - 1;
        const int64_t cost = (o < 1024 && len <= 10) ? 2 : (o < 16384 && len <= 67) ? 3 : 4;
        // Compares bytes saved, not length: 11 bytes in a three-byte command save 8, no more than
        // 10 bytes in a two-byte one, so the earlier find stays.
        if (len - cost > bestLen - bestCost) {
          bestLen = len;
          bestCost = cost;
          bestOff = o;
          if (bestLen >= kMaxMatch) break;
        }
      }
    }
    if (bestCost < bestLen && remaining >= 4) {
      flushRuns(out, src + litStart, pending);
      litStart = p - static_cast<int64_t>(pending);
      const uint32_t lit = static_cast<uint32_t>(pending);
      const uint32_t o = static_cast<uint32_t>(bestOff);
      const uint32_t len = static_cast<uint32_t>(bestLen);
      if (bestCost == 2) {
        out.push_back(static_cast<uint8_t>(((o >> 3) & 0x60) | ((len - 3) << 2) | lit));
        out.push_back(static_cast<uint8_t>(o));
      } else if (bestCost == 3) {
        out.push_back(static_cast<uint8_t>(0x80 | (len - 4)));
        out.push_back(static_cast<uint8_t>((lit << 6) | (o >> 8)));
        out.push_back(static_cast<uint8_t>(o));
      } else {
        out.push_back(static_cast<uint8_t>(0xC0 | ((o >> 12) & 0x10) | (((len - 5) >> 6) & 0x0C) | lit));
        out.push_back(static_cast<uint8_t>(o >> 8));
        out.push_back(static_cast<uint8_t>(o));
        out.push_back(static_cast<uint8_t>(len - 5));
      }
      out.insert(out.end(), src + litStart, src + litStart + pending);
      // Every covered position enters the chains, so later searches can find matches that begin
      // inside this one.
      for (int64_t q = p; q < p + bestLen; ++q) insert(q);
      p += bestLen;
      remaining -= bestLen;
      pending = 0;
      litStart = p;
    } else {
      insert(p);
      ++pending;
      ++p;
      --remaining;
    }
  }
  // Everything since the last match is still unwritten, including the tail the loop held back.
  pending = length - static_cast<size_t>(litStart);
  flushRuns(out, src + litStart, pending);
  litStart = static_cast<int64_t>(length - pending);
  out.push_back(static_cast<uint8_t>(0xFC + pending));
  out.insert(out.end(), src + litStart, src + length);
  return out;
}

}  // namespace testkit
