/*
 * Works out where a picture lands in a frame and how strongly it shows, from records that the two
 * Check functions have accepted first. PlaceBox takes its size from PlacementBoxSize, then the
 * corner from the anchor and margins. For time, FrameTime gives a moment, InTimeWindow decides
 * whether it is shown, and FadeLevel, then FrameLevel, turn it into a blend level. The functions
 * share no state, and the fade compares split products because 255 times a 63-bit span overflows
 * 64 bits.
 */
#include "placement.h"

#include <algorithm>

namespace {

constexpr LONG kWholeShare = 10000;

// (2 a b + c) / (2 c): a x b / c to nearest, halves up; a, b, c below 2^31, c >= 1.
int64_t Proportion(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

// The low 8 bits of a x b apart from the rest, for a below 2^63 and b below 256, so that
// two such products compare without a wider type.
struct Product {
  uint64_t high;  // a x b >> 8
  uint64_t low;   // a x b & 255
};

// For a = 300, b = 255: part is 44 x 255 = 11220, so high is 255 + 43 = 298 and low is 212; 298 x
// 256 + 212 = 76500. The carry part >> 8 keeps low below 256, which NotAbove relies on.
Product Multiply(uint64_t a, uint64_t b) {
  const uint64_t part = (a & 255) * b;
  return {(a >> 8) * b + (part >> 8), part & 255};
}

bool NotAbove(const Product& x, const Product& y) {
  return x.high < y.high || (x.high == y.high && x.low <= y.low);
}

// floor(255 d / span) for 0 <= d < span < 2^63: the largest q with q span <= 255 d.
int FadeFraction(uint64_t d, uint64_t span) {
  const Product target = Multiply(d, 255);
  // d below span keeps the answer at 254 or less.
  int lo = 0, hi = 254;
  while (lo < hi) {
    // Rounded up, so that with hi = lo + 1 a success still moves lo; rounded down, the loop would
    // never end.
    const int mid = (lo + hi + 1) / 2;
    if (NotAbove(Multiply(span, mid), target)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

int64_t Origin(DWORD column, int64_t frame, int64_t box, LONG margin) {
  switch (column) {
    case 0:
      return margin;
    case 1:
      // A frame of 100 and a box of 103 give -3 >> 1 = -2, where dividing by 2 would give -1.
      return ((frame - box) >> 1) + margin;  // the shift floors
    default:
      return frame - box - margin;
  }
}

}  // namespace

KVSUBPIC_PLACEMENT DefaultPlacement() {
  KVSUBPIC_PLACEMENT placement = {};
  placement.cbSize = sizeof(placement);
  placement.dwMode = KVSP_STRETCH;
  placement.dwAnchor = KVSP_TOP_LEFT;
  placement.dwOpacity = 255;
  return placement;
}

HRESULT CheckPlacement(const KVSUBPIC_PLACEMENT& p) {
  // An exact match, so a caller must fill cbSize before anything else is looked at.
  if (p.cbSize != sizeof(KVSUBPIC_PLACEMENT)) return E_INVALIDARG;
  if (p.dwMode > KVSP_BOX || p.dwAnchor > KVSP_BOTTOM_RIGHT || p.dwOpacity > 255)
    return E_INVALIDARG;
  if (p.dwMode == KVSP_BOX &&
      (p.lWidth < 0 || p.lHeight < 0 || (p.lWidth == 0 && p.lHeight == 0)))
    return E_INVALIDARG;
  if (p.dwMode == KVSP_FIT &&
      (p.lWidth < 0 || p.lWidth > kWholeShare || p.lHeight < 0 || p.lHeight > kWholeShare))
    return E_INVALIDARG;
  return S_OK;
}

bool IsPlainPlacement(const KVSUBPIC_PLACEMENT& p) {
  return p.dwMode == KVSP_STRETCH && p.dwOpacity == 255;
}

TimeWindow DefaultTimeWindow() { return {INT64_MIN, INT64_MAX, 0, 0}; }

HRESULT CheckTimeWindow(const TimeWindow& w) {
  if (w.stop <= w.start || w.fadeIn < 0 || w.fadeOut < 0) return E_INVALIDARG;
  return S_OK;
}

void PlacementBoxSize(const KVSUBPIC_PLACEMENT& p, LONG fw, LONG fh, LONG pw, LONG ph,
                      int64_t* bw, int64_t* bh) {
  *bw = 0;
  *bh = 0;
  switch (p.dwMode) {
    case KVSP_STRETCH:
      *bw = fw;
      *bh = fh;
      return;
    case KVSP_NATIVE:
      *bw = pw;
      *bh = ph;
      return;
    default:
      break;
  }
  if (pw <= 0 || ph <= 0) return;
  if (p.dwMode == KVSP_BOX) {
    *bw = p.lWidth;
    *bh = p.lHeight;
    // A width of 100 for a 1000 x 4 picture gives 1800 / 2000 = 0, which is raised to 1.
    if (p.lHeight == 0) *bh = std::max<int64_t>(1, Proportion(p.lWidth, ph, pw));
    if (p.lWidth == 0) *bw = std::max<int64_t>(1, Proportion(p.lHeight, pw, ph));
    return;
  }
  const int64_t shareX = p.lWidth == 0 ? kWholeShare : p.lWidth;
  const int64_t shareY = p.lHeight == 0 ? kWholeShare : p.lHeight;
  const int64_t rw = int64_t{fw} * shareX / kWholeShare;
  const int64_t rh = int64_t{fh} * shareY / kWholeShare;
  // Compares the aspects by cross products, without division. A 400 x 400 picture in 1920 x 1080
  // has 432000 against 768000, so the height limits and the box is 1080 x 1080.
  if (int64_t{pw} * rh >= int64_t{ph} * rw) {
    *bw = rw;
    *bh = Proportion(rw, ph, pw);
  } else {
    *bh = rh;
    *bw = Proportion(rh, pw, ph);
  }
}

PlacedBox PlaceBox(const KVSUBPIC_PLACEMENT& p, LONG fw, LONG fh, LONG pw, LONG ph,
                   FrameFamily family) {
  PlacedBox box = {};
  PlacementBoxSize(p, fw, fh, pw, ph, &box.width, &box.height);
  if (p.dwMode == KVSP_STRETCH) return box;
  box.x = Origin(p.dwAnchor % 3, fw, box.width, p.lMarginX);
  box.y = Origin(p.dwAnchor / 3, fh, box.height, p.lMarginY);
  // Down to even, toward minus infinity for negative origins too.
  if (family == FRAME_FAMILY_YUY2 || family == FRAME_FAMILY_YUV420) box.x &= ~int64_t{1};
  if (family == FRAME_FAMILY_YUV420) box.y &= ~int64_t{1};
  return box;
}

REFERENCE_TIME FrameTime(REFERENCE_TIME sampleStart, REFERENCE_TIME segmentStart, double rate) {
  REFERENCE_TIME offset = sampleStart;
  if (rate != 1.0) {
    const double scaled = static_cast<double>(sampleStart) * rate;
    // 2^63 itself is the first double beyond the range.
    if (scaled >= 9223372036854775808.0) {
      offset = INT64_MAX;
    } else if (scaled <= -9223372036854775808.0) {
      offset = INT64_MIN;
    } else {
      offset = static_cast<REFERENCE_TIME>(scaled);  // truncates toward zero
    }
  }
  REFERENCE_TIME t;
  // A sum overflows only when both terms have the same sign, so the sign of offset tells which end
  // was passed.
  if (__builtin_add_overflow(segmentStart, offset, &t)) t = offset > 0 ? INT64_MAX : INT64_MIN;
  return t;
}

bool InTimeWindow(const TimeWindow& w, REFERENCE_TIME t) { return t >= w.start && t < w.stop; }

int FadeLevel(const TimeWindow& w, REFERENCE_TIME t) {
  int level = 255;
  // Differences as unsigned: start <= t < stop keeps both within 64 bits.
  const uint64_t sinceStart = static_cast<uint64_t>(t) - static_cast<uint64_t>(w.start);
  const uint64_t beforeStop = static_cast<uint64_t>(w.stop) - static_cast<uint64_t>(t);
  const uint64_t fadeIn = static_cast<uint64_t>(w.fadeIn);
  const uint64_t fadeOut = static_cast<uint64_t>(w.fadeOut);
  // A fade of 0 never passes this test, so FadeFraction is not called with a span of 0.
  if (sinceStart < fadeIn) level = std::min(level, FadeFraction(sinceStart, fadeIn));
  if (beforeStop < fadeOut) level = std::min(level, FadeFraction(beforeStop, fadeOut));
  return level;
}

int FrameLevel(DWORD opacity, int fade) {
  // Adding 127 rounds to nearest: 128 and 128 give 16511 / 255 = 64.
  return static_cast<int>((opacity * static_cast<DWORD>(fade) + 127) / 255);
}
