// GST palette builder: groups the image's blocks into colour classes and gives each class its own run
// of 2 or 4 palette entries. Blocks are clustered by a small colour signature; each class's colours come
// from a principal-axis splitting quantiser over its pixels; at higher qualities an assign-and-update
// loop and class splitting refine the classes.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/shape/gst.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Splitting quantiser

template <int D>
class Quantizer {
 public:
  Quantizer(uint8_t* points, uint8_t* labels, int32_t* indices, int stride)
      : points_(points), labels_(labels), indices_(indices), stride_(stride) {}

  // Works greedily: the whole run is split once, then the cluster with the largest squared error
  // is split again until enough clusters exist or none can improve. The clusters array must have
  // room for wanted entries, as a failed Split still writes to the slot it was offered.
  int Run(int count, GST_CLUSTER* clusters, int wanted) {
    if (count <= 0 || wanted <= 0) return 0;
    GST_CLUSTER& c0 = clusters[0];
    c0.first = 0;
    c0.last = count - 1;
    if (wanted == 1 || !Split(&c0, &clusters[1])) {
      // One cluster, centred on the first point.
      memset(c0.centre, 0, sizeof c0.centre);
      memcpy(c0.centre, point(0), D);
      c0.first = 0;
      c0.last = count - 1;
      c0.sse = float(SquaredError(0, count - 1));
      Label(c0, 0);
      return 1;
    }
    Label(clusters[0], 0);
    Label(clusters[1], 1);
    int made = 2;
    // The limit of 256 keeps each cluster number within the one-byte labels.
    bool stuck[256] = {};
    while (made < wanted && made < 256) {
      int pick = -1;
      for (int i = 0; i < made; ++i)
        if (!stuck[i] && (pick < 0 || clusters[i].sse > clusters[pick].sse)) pick = i;
      // The remaining candidates have no error left, so their points already equal their centres
      // and a further split would gain nothing.
      if (pick < 0 || !(clusters[pick].sse > 0.0f)) break;
      if (Split(&clusters[pick], &clusters[made])) {
        Label(clusters[pick], uint8_t(pick));
        Label(clusters[made], uint8_t(made));
        ++made;
      } else {
        // A cluster whose points cannot be told apart along their axis keeps them all.
        stuck[pick] = true;
      }
    }
    return made;
  }

 private:
  uint8_t* point(int i) const { return points_ + int64_t(i) * stride_; }

  void Label(const GST_CLUSTER& c, uint8_t label) {
    if (!labels_) return;
    for (int i = c.first; i <= c.last; ++i) labels_[i] = label;
  }

  // Sum of squared distances to the mean, found without computing the mean: the sum of squares
  // minus the squared sum over n. For the values 2 and 4 in one channel that is 20 - 36 / 2 = 2,
  // the same as 1 + 1.
  double SquaredError(int first, int last) const {
    double sum[D] = {}, sq = 0;
    const int n = last - first + 1;
    for (int i = first; i <= last; ++i)
      for (int c = 0; c < D; ++c) {
        const double v = point(i)[c];
        sum[c] += v;
        sq += v * v;
      }
    double s2 = 0;
    for (int c = 0; c < D; ++c) s2 += sum[c] * sum[c];
    const double e = sq - s2 / n;
    return e > 0 ? e : 0;
  }

  // Moves whole strides, so bytes beyond the D channels stay with their point. The 16-byte buffer
  // is what limits the stride. Labels are not swapped, because Run relabels both halves after a
  // successful split.
  void Swap(int a, int b) {
    uint8_t tmp[16];
    memcpy(tmp, point(a), size_t(stride_));
    memcpy(point(a), point(b), size_t(stride_));
    memcpy(point(b), tmp, size_t(stride_));
    if (indices_) {
      const int32_t t = indices_[a];
      indices_[a] = indices_[b];
      indices_[b] = t;
    }
  }

  // Splits a's points into a (the front) and b (the back) across the principal axis. False (and b
  // left empty) when the points do not vary or one side would be empty.
  bool Split(GST_CLUSTER* a, GST_CLUSTER* b) {
    // The range is copied first because finish overwrites a's fields at the end; until then a is
    // unchanged, so a failed split leaves it intact.
    const int first = a->first, last = a->last, n = last - first + 1;
    b->first = last + 1;
    b->last = last;
    b->sse = 0;
    if (n < 2) return false;
    int mn[D], mx[D];
    double sum[D] = {}, pp[D][D] = {};
    for (int c = 0; c < D; ++c) mn[c] = 255, mx[c] = 0;
    for (int i = first; i <= last; ++i) {
      const uint8_t* p = point(i);
      for (int c = 0; c < D; ++c) {
        if (p[c] < mn[c]) mn[c] = p[c];
        if (p[c] > mx[c]) mx[c] = p[c];
        sum[c] += p[c];
        for (int d = 0; d < D; ++d) pp[c][d] += double(p[c]) * double(p[d]);
      }
    }
    // Covariance matrix of the channels. For the values 2 and 4 in one channel, n = 2, the product
    // sum is 20 and the sum is 6, giving (40 - 36) / 4 = 1.
    double K[D][D], trace = 0;
    const double nn = double(n) * double(n);
    for (int c = 0; c < D; ++c)
      for (int d = 0; d < D; ++d) K[c][d] = (double(n) * pp[c][d] - sum[c] * sum[d]) / nn;
    for (int c = 0; c < D; ++c) trace += K[c][c];
    // A zero trace means that no channel varies, so there is no axis to split along.
    if (!(trace > 0)) return false;

    // Power iteration for the principal axis, started on the channel with the widest range. That
    // channel has a nonzero variance, so the first product cannot vanish.
    int widest = 0;
    for (int c = 1; c < D; ++c)
      if (mx[c] - mn[c] > mx[widest] - mn[widest]) widest = c;
    double v[D] = {};
    v[widest] = 1.0;
    for (int it = 0; it < 20; ++it) {
      double kv[D] = {}, len = 0;
      for (int c = 0; c < D; ++c) {
        for (int d = 0; d < D; ++d) kv[c] += K[c][d] * v[d];
        len += kv[c] * kv[c];
      }
      len = std::sqrt(len);
      if (!(len > 0)) break;
      for (int c = 0; c < D; ++c) v[c] = kv[c] / len;
    }

    // Bounds of the projection taken from the channel ranges: the sign of v[c] decides which end
    // gives the smaller product. The points' projections lie between lo and hi, which are then
    // stretched over bins 0 to 63.
    double lo = 0, hi = 0;
    for (int c = 0; c < D; ++c) {
      const double p = mn[c] * v[c], q = mx[c] * v[c];
      lo += p < q ? p : q;
      hi += p < q ? q : p;
    }
    const double scale = hi > lo ? 63.0 / (hi - lo) : 0.0;
    // Serves both the histogram and the later partition. The two must agree on a point's bin, or
    // the totals that finish takes from the bins would not describe the points in its range.
    auto binOf = [&](const uint8_t* p) {
      double dot = 0;
      for (int c = 0; c < D; ++c) dot += p[c] * v[c];
      double r = std::nearbyint(scale * dot - scale * lo);
      if (!(r >= 0)) r = 0;
      if (r > 63) r = 63;
      return int(r);
    };
    // Sums, squared sums and counts per bin let the 63 possible cuts be compared without visiting
    // the points again.
    double bs[64][D] = {}, bsq[64] = {};
    int bn[64] = {};
    for (int i = first; i <= last; ++i) {
      const uint8_t* p = point(i);
      const int k = binOf(p);
      for (int c = 0; c < D; ++c) {
        bs[k][c] += p[c];
        bsq[k] += double(p[c]) * double(p[c]);
      }
      ++bn[k];
    }
    auto norm2 = [](const double* s) {
      double r = 0;
      for (int c = 0; c < D; ++c) r += s[c] * s[c];
      return r;
    };
    double total[D] = {};
    for (int k = 0; k < 64; ++k)
      for (int c = 0; c < D; ++c) total[c] += bs[k][c];
    // The sum of squares is the same for each cut, so the least total error comes from the largest
    // |left|² / nl + |right|² / nr. For the points 0 and 10 the uncut value is 100 / 2 = 50 and
    // the cut one about 0 + 100 = 100, so the cut wins. The small constant avoids dividing by zero
    // when one side is empty.
    double best = norm2(total) / (1e-5 + n);
    int split = 0;
    double left[D] = {};
    int nl = 0;
    for (int k = 1; k < 64; ++k) {
      for (int c = 0; c < D; ++c) left[c] += bs[k - 1][c];
      nl += bn[k - 1];
      double right[D];
      for (int c = 0; c < D; ++c) right[c] = total[c] - left[c];
      const double value = norm2(left) / (1e-5 + nl) + norm2(right) / (1e-5 + (n - nl));
      if (value > best) {
        best = value;
        split = k;
      }
    }
    if (split == 0) return false;

    // Partitions in place: bins below split go to the front. After a swap i stays put, since the
    // point brought in from the back has not been tested yet.
    int i = first, j = last;
    while (i <= j) {
      if (binOf(point(i)) < split) ++i;
      else Swap(i, j--);
    }
    const int mid = i;  // first point of the back part
    if (mid == first || mid > last) return false;

    // Fills a cluster from the bin totals rather than its points. It divides by cnt, so the bin
    // range must hold at least one point, which the check on mid ensures.
    auto finish = [&](GST_CLUSTER* out, int from, int to, int bin0, int bin1) {
      double s[D] = {}, sq = 0;
      int cnt = 0;
      for (int k = bin0; k < bin1; ++k) {
        for (int c = 0; c < D; ++c) s[c] += bs[k][c];
        sq += bsq[k];
        cnt += bn[k];
      }
      memset(out->centre, 0, sizeof out->centre);
      for (int c = 0; c < D; ++c) {
        double m = std::nearbyint(s[c] / cnt);
        if (m < 0) m = 0;
        if (m > 255) m = 255;
        out->centre[c] = uint8_t(m);
      }
      const double e = sq - norm2(s) / cnt;
      out->sse = float(e > 0 ? e : 0);
      out->first = from;
      out->last = to;
    };
    finish(a, first, mid - 1, 0, split);
    finish(b, mid, last, split, 64);
    return true;
  }

  uint8_t* points_;
  uint8_t* labels_;
  int32_t* indices_;
  int stride_;
};

// ---------------------------------------------------------------------------------------------------
// Builder

struct Builder {
  const uint8_t* pixels;
  // g is the number of palette entries per class, 1 << b, so 2 or 4.
  int pitch, w, h, bw, bh, b, g;
  // K is the upper limit on classes that the requested palette size allows.
  int classes = 0, quality = 0, K = 0;
  bool alphaVaries = false;
  int blocksX = 0, blocksY = 0, blocks = 0;
  // Class of each block by block number. prev holds the assignment that the colours were last
  // brought in line with, so comparing the two shows which classes need new colours.
  uint8_t* assign = nullptr;
  uint8_t* prev = nullptr;
  uint8_t* sigs = nullptr;  // 8 bytes per block (6 used)
  // labels and indices go by position in the quantiser's reordered points, not by block number;
  // indices turns a position back into a block number.
  uint8_t* labels = nullptr;
  int32_t* indices = nullptr;
  uint8_t* points = nullptr;  // 4 bytes per pixel: R, G, B, A
  GST_CLASS cls[GST_MAXCLASSES];
  GST_CLUSTER clusters[GST_MAXCLASSES];
  // Up to minPasses run whatever the class count; the further ones up to maxPasses run only once
  // classes has reached K.
  int minPasses = 0, maxPasses = 0;

  const uint8_t* px(int x, int y) const { return pixels + int64_t(y) * pitch + int64_t(x) * 4; }
  int blockX(int k) const { return (k % blocksX) * bw; }
  int blockY(int k) const { return (k / blocksX) * bh; }

  // Reduces a block to six bytes: two colour differences, the least and greatest channel sum, and
  // the least and greatest alpha. Blocks with similar bytes are likely to share a palette run
  // well.
  void Signature(int k, uint8_t* out) const {
    const int x0 = blockX(k), y0 = blockY(k);
    int64_t sumA = 0, sumB = 0, sumW = 0;
    int mins = 1 << 30, maxs = -1, mina = 255, maxa = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const uint8_t* p = px(x0 + x, y0 + y);
        const int B = p[0], G = p[1], R = p[2], A = p[3], s = B + G + R;
        sumA += 2 * R - G - B;
        sumB += G - B;
        // The weight is zero for black and white and largest at middle brightness.
        sumW += int64_t(765 - s) * s;
        if (s < mins) mins = s;
        if (s > maxs) maxs = s;
        if (A < mina) mina = A;
        if (A > maxa) maxa = A;
      }
    // A zero weight means that the block holds only black and white pixels, whose colour
    // differences are zero too; 1.0 just avoids the division by zero.
    const double W = sumW == 0 ? 1.0 : double(sumW) / (255.0 * 255.0);
    // Subtracting 128 in a byte has the same effect as adding it, so a grey block, with difference
    // 0, gets 128.
    out[0] = uint8_t(int64_t(std::nearbyint(0.5 * double(sumA) / W)) - 128);
    out[1] = uint8_t(int64_t(std::nearbyint(0.866 * double(sumB) / W)) - 128);
    // The largest sum, 765, becomes 127.5 before rounding, so the brightness values fit a byte and
    // share the scale of the halved alpha.
    out[2] = uint8_t(std::nearbyint(mins / 6.0));
    out[3] = uint8_t(std::nearbyint(maxs / 6.0));
    out[4] = uint8_t(std::nearbyint(0.5 * mina));
    out[5] = uint8_t(std::nearbyint(0.5 * maxa));
  }

  // New colours of class c from the pixels of its first m blocks.
  void ClassPalette(int c, int m) {
    if (quality == 0) {
      // The lowest quality samples at most a 64th of the image's blocks per class: 256 x 256
      // pixels in 4 x 2 blocks give 1024 / 8 = 128.
      int limit = int((int64_t(w) * h / 64) / (bw * bh));
      if (limit < 1) limit = 1;  // a small image still gives its classes colours
      if (m > limit) m = limit;
    }
    int n = 0, taken = 0, minA = 255;
    for (int k = 0; k < blocks && taken < m; ++k) {
      if (assign[k] != c) continue;
      ++taken;
      const int x0 = blockX(k), y0 = blockY(k);
      for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x, ++n) {
          const uint8_t* p = px(x0 + x, y0 + y);
          uint8_t* q = points + int64_t(n) * 4;
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
          q[3] = p[3];
          if (p[3] < minA) minA = p[3];
        }
    }
    GST_CLUSTER out[4];
    const int made = alphaVaries ? GST_quantize4(points, nullptr, nullptr, 4, n, out, g)
                                 : GST_quantize3(points, nullptr, nullptr, 4, n, out, g);
    const int used = made < g ? made : g;
    // Entries from used up to g keep their former contents, and BlockError and the final palette
    // copy still read them.
    for (int i = 0; i < used; ++i) {
      uint8_t* e = cls[c].fresh[i];
      e[0] = out[i].centre[2];
      e[1] = out[i].centre[1];
      e[2] = out[i].centre[0];
      // With constant alpha the quantiser ran on three channels and left no alpha centre, so the
      // lowest alpha sampled is used.
      e[3] = alphaVaries ? out[i].centre[3] : uint8_t(minA);
    }
    cls[c].newCount = used;
  }

  void Settle() {
    for (int c = 0; c < classes; ++c) {
      cls[c].settledCount = cls[c].newCount;
      memcpy(cls[c].settled, cls[c].fresh, sizeof cls[c].settled);
    }
  }

  bool AnyUnsettled() const {
    for (int c = 0; c < classes; ++c)
      if (cls[c].newCount != cls[c].settledCount || memcmp(cls[c].fresh, cls[c].settled, size_t(g) * 4)) return true;
    return false;
  }

  // Builds the starting classes: signatures are clustered, outlying blocks are moved to their
  // nearest centre, and each class then gets its first colours.
  void InitClasses() {
    for (int k = 0; k < blocks; ++k) {
      Signature(k, sigs + int64_t(k) * 8);
      indices[k] = k;
    }
    int amin = 255, amax = 0;
    for (int k = 0; k < blocks; ++k) {
      if (sigs[k * 8 + 4] < amin) amin = sigs[k * 8 + 4];
      if (sigs[k * 8 + 5] > amax) amax = sigs[k * 8 + 5];
    }
    // The test uses the halved, rounded alphas, so small differences can vanish: 251, 252 and 253
    // all become 126 and count as constant.
    alphaVaries = amin != amax;
    // Higher qualities hold back 8 or 16 classes for SplitClasses to hand out where the error
    // proves largest. With K = 64 and quality 80, clustering aims at 48.
    int wanted = quality < 50 ? K : quality < 75 ? K - 8 : K - 16;
    if (wanted < 1) wanted = 1;
    int made;
    if (alphaVaries) {
      made = GST_quantize6(sigs, labels, indices, 8, blocks, clusters, wanted);
    } else {
      made = GST_quantize4(sigs, labels, indices, 8, blocks, clusters, wanted);
      // The four-channel run leaves the alpha centres at zero. Filling in the common value keeps
      // dist, which compares six bytes, from adding an alpha error.
      for (int i = 0; i < made; ++i) clusters[i].centre[4] = clusters[i].centre[5] = uint8_t(amin);
    }
    double sse = 0;
    for (int i = 0; i < made; ++i) sse += clusters[i].sse;
    // Four times the mean squared error per block. Only blocks at least this far from their own
    // centre search the others: an error of 1000 over 100 blocks gives a threshold of 40.
    const double T = 4.0 * sse / blocks;
    auto dist = [](const uint8_t* a, const uint8_t* c) {
      int d = 0;
      for (int i = 0; i < 6; ++i) d += (int(a[i]) - int(c[i])) * (int(a[i]) - int(c[i]));
      return d;
    };
    for (int p = 0; p < blocks; ++p) {
      const uint8_t* sig = sigs + int64_t(p) * 8;
      int cl = labels[p];
      if (dist(sig, clusters[cl].centre) >= T) {
        int best = 1 << 30;
        for (int i = 0; i < made; ++i) {
          const int d = dist(sig, clusters[i].centre);
          if (d < best) {
            best = d;
            cl = i;
          }
        }
      }
      // The quantiser has reordered sigs, so p is a position and the block number comes from
      // indices.
      assign[indices[p]] = prev[indices[p]] = uint8_t(cl);
    }
    classes = made;
    int largest = 0;
    for (int i = 0; i < made; ++i) {
      memset(&cls[i], 0, sizeof cls[i]);
      cls[i].blockCount = clusters[i].last - clusters[i].first + 1;
      if (cls[i].blockCount > largest) largest = cls[i].blockCount;
    }
    for (int i = 0; i < made; ++i) ClassPalette(i, largest);
    Settle();
  }

  // Sums the error of each pixel against its nearest settled colour. It stops once bestSoFar is
  // reached, so a result that is not below bestSoFar may be partial and only means that the class
  // did not win.
  int BlockError(int k, int c, int bestSoFar) const {
    // The table is centred so that negative differences index it directly; GST_initsquares must
    // have run first.
    const int32_t* sq = GST_squares() + 256;
    const int x0 = blockX(k), y0 = blockY(k);
    int error = 0;
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const uint8_t* p = px(x0 + x, y0 + y);
        int nearest = 0x7FFFFFFF;
        for (int e = 0; e < g; ++e) {
          const uint8_t* q = cls[c].settled[e];
          int d = sq[p[0] - q[0]] + sq[p[1] - q[1]] + sq[p[2] - q[2]];
          if (alphaVaries) d += sq[p[3] - q[3]];
          if (d <= nearest) nearest = d;
        }
        error += nearest;
        if (error >= bestSoFar) return error;
      }
    return error;
  }

  // Gives each block to the class with the least error, the lowest number on ties, and recounts
  // the statistics. SplitClasses depends on these sums and on the position of the worst block.
  void AssignBlocks() {
    for (int c = 0; c < classes; ++c) {
      cls[c].errorSum = 0;
      cls[c].blockCount = 0;
      cls[c].largestError = 0;
    }
    for (int k = 0; k < blocks; ++k) {
      int best = 0x7FFFFFFF, bestClass = 0;
      for (int c = 0; c < classes; ++c) {
        const int e = BlockError(k, c, best);
        if (e < best) {
          best = e;
          bestClass = c;
        }
      }
      GST_CLASS& cl = cls[bestClass];
      assign[k] = uint8_t(bestClass);
      cl.errorSum += float(best);
      cl.blockCount += 1;
      if (best >= cl.largestError) {
        cl.largestError = best;
        cl.largestX = blockX(k);
        cl.largestY = blockY(k);
      }
    }
  }

  // Closes the gaps left by classes without blocks and renumbers both assignments. If class 1 of
  // 0, 1, 2 is empty, class 2 becomes 1.
  bool DropEmptyClasses() {
    uint8_t map[GST_MAXCLASSES];
    int kept = 0;
    for (int c = 0; c < classes; ++c) {
      if (cls[c].blockCount == 0) {
        map[c] = 0xFF;
        continue;
      }
      map[c] = uint8_t(kept);
      if (kept != c) cls[kept] = cls[c];
      ++kept;
    }
    if (kept == classes) return false;
    for (int k = 0; k < blocks; ++k) {
      assign[k] = map[assign[k]];
      // 0xFF lies above the highest possible class number, so a block whose former class is gone
      // counts as changed.
      prev[k] = prev[k] < classes ? map[prev[k]] : 0xFF;
    }
    classes = kept;
    return true;
  }

  // A moved block affects both the class it joined and the one it left, so both get new colours;
  // the others keep theirs.
  void UpdateChangedClasses() {
    bool changed[GST_MAXCLASSES] = {};
    for (int k = 0; k < blocks; ++k)
      if (assign[k] != prev[k]) {
        changed[assign[k]] = true;
        if (prev[k] < classes) changed[prev[k]] = true;
      }
    for (int c = 0; c < classes; ++c)
      if (changed[c]) ClassPalette(c, cls[c].blockCount);
  }

  // Moves the worst block of the class with the largest error into a class of its own, up to 15
  // times. It relies on the statistics of the last AssignBlocks; with no pass made, the error sums
  // are still zero and nothing is split.
  bool SplitClasses() {
    bool any = false;
    for (int round = 0; round < 15 && classes < K && classes < GST_MAXCLASSES; ++round) {
      int pick = -1;
      for (int c = 0; c < classes; ++c)
        if (cls[c].blockCount > 1 && cls[c].errorSum > 0 && (pick < 0 || cls[c].errorSum > cls[pick].errorSum))
          pick = c;
      if (pick < 0) break;
      // Turns the pixel position back into a block number: with 4 x 2 blocks, 16 per row, position
      // (12, 6) gives 3 * 16 + 3 = 51.
      const int k = (cls[pick].largestY / bh) * blocksX + cls[pick].largestX / bw;
      if (k < 0 || k >= blocks || assign[k] != pick) break;
      const int nc = classes;
      cls[nc] = cls[pick];
      assign[k] = uint8_t(nc);
      cls[nc].errorSum = float(cls[pick].largestError);
      ClassPalette(nc, 1);
      ClassPalette(pick, 1 << 30);
      // These are markers rather than real counts: a count of 1 keeps both halves from being
      // picked again in this call. The next AssignBlocks recounts them.
      cls[nc].blockCount = 1;
      cls[pick].blockCount = 1;
      // Equal colours mean that the split gained nothing, so the block goes back and the former
      // colours are restored.
      if (cls[nc].newCount == cls[pick].newCount && !memcmp(cls[nc].fresh, cls[pick].fresh, size_t(g) * 4)) {
        assign[k] = uint8_t(pick);
        cls[pick].newCount = cls[pick].settledCount;
        memcpy(cls[pick].fresh, cls[pick].settled, sizeof cls[pick].fresh);
        break;
      }
      ++classes;
      Settle();
      any = true;
    }
    return any;
  }
};

template <int D>
int quantize(uint8_t* points, uint8_t* labels, int32_t* indices, int stride, int count, GST_CLUSTER* clusters,
             int wanted) {
  // The stride must cover the D channels and fit the 16-byte buffer of Swap.
  if (!points || !clusters || stride < D || stride > 16) return 0;
  Quantizer<D> q(points, labels, indices, stride);
  return q.Run(count, clusters, wanted);
}

}  // namespace

int GST_quantize3(uint8_t* p, uint8_t* l, int32_t* i, int stride, int n, GST_CLUSTER* c, int wanted) {
  return quantize<3>(p, l, i, stride, n, c, wanted);
}
int GST_quantize4(uint8_t* p, uint8_t* l, int32_t* i, int stride, int n, GST_CLUSTER* c, int wanted) {
  return quantize<4>(p, l, i, stride, n, c, wanted);
}
int GST_quantize6(uint8_t* p, uint8_t* l, int32_t* i, int stride, int n, GST_CLUSTER* c, int wanted) {
  return quantize<6>(p, l, i, stride, n, c, wanted);
}

bool GST_buildpalette(int width, int bw, uint8_t* paletteOut, int* paletteCount, uint8_t* presetBases,
                      const uint8_t* pixels, int pitch, int height, int bitsPerPixel, int, int bh, int b,
                      int quality) {
  if (!paletteOut || !pixels || bitsPerPixel != 32 || (b != 1 && b != 2) || bw < 1 || bh < 1) return false;
  if (width < bw || height < bh || width % bw || height % bh || int64_t(pitch) < int64_t(width) * 4) return false;
  const int countIn = paletteCount && *paletteCount > 0 ? *paletteCount : 256;
  // A base index is one byte whose low b bits are left to the offset, which allows 128 classes for
  // b = 1 and 64 for b = 2.
  const int maxClasses = 1 << (8 - b);
  // Rounds down to whole runs: 100 entries with b = 2 give 25 classes, while 3 entries give none
  // and are refused.
  const int K = (countIn >> b) < maxClasses ? (countIn >> b) : maxClasses;
  if (K < 1) return false;

  Builder* st = static_cast<Builder*>(GST_alloc(sizeof(Builder)));
  if (!st) return false;
  new (st) Builder();
  Builder& s = *st;
  s.pixels = pixels;
  s.pitch = pitch;
  s.w = width;
  s.h = height;
  s.bw = bw;
  s.bh = bh;
  s.b = b;
  s.g = 1 << b;
  s.quality = quality;
  s.K = K;
  s.blocksX = width / bw;
  s.blocksY = height / bh;
  const int64_t blocks = int64_t(s.blocksX) * s.blocksY;
  const int64_t pixelCount = int64_t(width) * height;
  // Keeps the int arithmetic on block numbers, such as k * 8 + 5, from overflowing.
  if (blocks > INT32_MAX / 16 || pixelCount > INT32_MAX / 8) {
    GST_free(st);
    return false;
  }
  s.blocks = int(blocks);
  // Below quality 25 both limits stay 0, so the classes from InitClasses are final.
  if (quality >= 100) s.minPasses = 1, s.maxPasses = 12;
  else if (quality >= 75) s.minPasses = 1, s.maxPasses = 2;
  else if (quality >= 25) s.minPasses = 1, s.maxPasses = 1;

  // One scratch area: assignments, signatures, labels, point indices and the colour points.
  const size_t bytes = size_t(blocks) * (1 + 1 + 8 + 1 + 4) + size_t(pixelCount) * 4 + 64;
  uint8_t* area = static_cast<uint8_t*>(GST_alloc(bytes));
  if (!area) {
    GST_free(st);
    return false;
  }
  uint8_t* p = area;
  // The 32-bit indices come first, at the start of the allocation, because the byte arrays behind
  // them need no alignment.
  s.indices = reinterpret_cast<int32_t*>(p);
  p += size_t(blocks) * 4;
  s.sigs = p;
  p += size_t(blocks) * 8;
  s.assign = p;
  p += size_t(blocks);
  s.prev = p;
  p += size_t(blocks);
  s.labels = p;
  p += size_t(blocks);
  s.points = p;

  GST_initsquares();
  s.InitClasses();

  int splits = 0, lost = 0;
  // Alternates refinement passes with splitting. Each round of splits must be followed by new
  // passes, because it leaves the statistics out of date. The limits on splits and lost end the
  // loop even if new classes keep falling empty.
  for (;;) {
    for (int j = 0; j < s.minPasses || (j < s.maxPasses && s.classes >= K); ++j) {
      s.AssignBlocks();
      if (s.DropEmptyClasses()) ++lost;
      if (!memcmp(s.assign, s.prev, size_t(blocks))) break;
      s.UpdateChangedClasses();
      // Blocks moved but the colours came out the same, so another pass would repeat this
      // assignment.
      if (!s.AnyUnsettled()) {
        memcpy(s.prev, s.assign, size_t(blocks));
        break;
      }
      s.Settle();
      memcpy(s.prev, s.assign, size_t(blocks));
    }
    if (splits < K && lost < 4 && s.classes < K && s.SplitClasses()) {
      ++splits;
      continue;
    }
    break;
  }

  for (int c = 0; c < s.classes; ++c)
    for (int e = 0; e < s.g; ++e) memcpy(paletteOut + 4 * (c * s.g + e), s.cls[c].settled[e], 4);
  if (paletteCount) *paletteCount = s.g * s.classes;
  if (presetBases)
    for (int k = 0; k < s.blocks; ++k) presetBases[k] = uint8_t(s.assign[k] << b);
  // Both exits after this point of success share one cleanup: the scratch area goes first, then
  // the builder that points into it.
  GST_free(area);
  st->~Builder();
  GST_free(st);
  return true;
}
