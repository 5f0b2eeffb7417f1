/*
 * Converts a PersistedState to a flat byte record and back one field at a time, so neither struct
 * padding nor the machine's byte order reaches the stream. For saving, BodyBytes checks and
 * measures the state, and WriteRecord allocates that much and fills it through Writer. For
 * loading, ReadRecordHeader yields the body size that ParseRecordBody needs, and the body is then
 * consumed through Reader. BodyBytes, WriteRecord and ParseRecordBody each spell out the layout,
 * so a change to one has to be made in all three.
 */
#include "persisted_state.h"

#include <vfwmsgs.h>

#include <cstring>

namespace {

const uint64_t kPlacementBytes = 7 * 4;
const uint64_t kWindowBytes = 4 * 8;

// Adds up the body, or returns 0 for a state that cannot be recorded. 0 is free for that because
// the smallest body has 68 bytes: source 4, region count 4, placement 28, window 32. A
// five-character file name and one region make 4 + 14 + 20 + 60 = 98.
uint64_t BodyBytes(const PersistedState& state) {
  uint64_t bytes = 4;
  if (state.source == PICTURE_FILE) {
    if (state.fileName.empty() || state.fileName.size() > kMaxPersistedName) return 0;
    bytes += 4 + 2 * static_cast<uint64_t>(state.fileName.size());
  } else if (state.source == PICTURE_PIXELS) {
    if (state.width < 1 || state.width > kMaxPersistedSide || state.height < 1 ||
        state.height > kMaxPersistedSide)
      return 0;
    bytes += 8 + 4 * static_cast<uint64_t>(state.width) * state.height;
  } else if (state.source != PICTURE_NONE) {
    return 0;
  }
  bytes += 4 + 16 * static_cast<uint64_t>(state.regions.size());
  bytes += kPlacementBytes + kWindowBytes;
  return bytes <= kMaxRecordBody ? bytes : 0;
}

// Does not know where its buffer ends: it relies on the caller having sized the buffer for
// everything written.
class Writer {
 public:
  explicit Writer(BYTE* at) : m_at(at) {}
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *m_at++ = static_cast<BYTE>(v >> (8 * i));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bytes(const void* p, size_t n) {
    if (n) std::memcpy(m_at, p, n);
    m_at += n;
  }

 private:
  BYTE* m_at;
};

// Every read is checked against what is left; a failed one stays failed.
class Reader {
 public:
  Reader(const BYTE* at, size_t bytes) : m_at(at), m_left(bytes) {}
  bool U32(uint32_t* v) {
    if (!Take(4)) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(m_at[i - 4]) << (8 * i);
    return true;
  }
  bool Long(LONG* v) {
    uint32_t u;
    if (!U32(&u)) return false;
    *v = static_cast<LONG>(u);
    return true;
  }
  bool I64(LONGLONG* v) {
    uint32_t lo, hi;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = static_cast<LONGLONG>((static_cast<uint64_t>(hi) << 32) | lo);
    return true;
  }
  // The next n bytes, or null when fewer are left.
  const BYTE* Span(uint64_t n) { return Take(n) ? m_at - n : nullptr; }
  size_t Left() const { return m_left; }

 private:
  // Compares before n is narrowed to size_t, and steps past the bytes at once, which is why U32
  // and Span look backwards from m_at. A refusal moves nothing, so a parse has to stop at the
  // first one.
  bool Take(uint64_t n) {
    if (n > m_left) return false;
    m_at += n;
    m_left -= static_cast<size_t>(n);
    return true;
  }
  const BYTE* m_at;
  size_t m_left;
};

}  // namespace

uint64_t RecordBytes(const PersistedState& state) {
  const uint64_t body = BodyBytes(state);
  return body ? kRecordHeaderBytes + body : 0;
}

bool WriteRecord(const PersistedState& state, std::vector<BYTE>* record) {
  record->clear();
  const uint64_t body = BodyBytes(state);
  if (!body) return false;
  // BodyBytes looked at the sides only; a pixel array of another size would overrun the record or
  // shift the fields after it.
  if (state.source == PICTURE_PIXELS &&
      state.pixels.size() != 4 * static_cast<uint64_t>(state.width) * state.height)
    return false;
  record->resize(static_cast<size_t>(kRecordHeaderBytes + body));
  Writer out(record->data());
  out.U32(kRecordVersion);
  out.U32(static_cast<uint32_t>(body));
  out.U32(state.source);
  if (state.source == PICTURE_FILE) {
    out.U32(static_cast<uint32_t>(state.fileName.size()));
    for (WCHAR c : state.fileName) {
      const BYTE unit[2] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)};
      out.Bytes(unit, 2);
    }
  } else if (state.source == PICTURE_PIXELS) {
    out.U32(static_cast<uint32_t>(state.width));
    out.U32(static_cast<uint32_t>(state.height));
    out.Bytes(state.pixels.data(), state.pixels.size());
  }
  out.U32(static_cast<uint32_t>(state.regions.size()));
  for (const RECT& r : state.regions) {
    out.U32(static_cast<uint32_t>(r.left));
    out.U32(static_cast<uint32_t>(r.top));
    out.U32(static_cast<uint32_t>(r.right));
    out.U32(static_cast<uint32_t>(r.bottom));
  }
  const KVSUBPIC_PLACEMENT& p = state.placement;
  out.U32(p.dwMode);
  out.U32(p.dwAnchor);
  out.U32(static_cast<uint32_t>(p.lMarginX));
  out.U32(static_cast<uint32_t>(p.lMarginY));
  out.U32(static_cast<uint32_t>(p.lWidth));
  out.U32(static_cast<uint32_t>(p.lHeight));
  out.U32(p.dwOpacity);
  const TimeWindow& w = state.window;
  out.U64(static_cast<uint64_t>(w.start));
  out.U64(static_cast<uint64_t>(w.stop));
  out.U64(static_cast<uint64_t>(w.fadeIn));
  out.U64(static_cast<uint64_t>(w.fadeOut));
  return true;
}

HRESULT ReadRecordHeader(const BYTE (&header)[kRecordHeaderBytes], uint32_t* bodyBytes) {
  Reader in(header, kRecordHeaderBytes);
  uint32_t version = 0;
  in.U32(&version);
  in.U32(bodyBytes);
  // Tested before the size, so another version is reported as such whatever its size field holds.
  if (version != kRecordVersion) return VFW_E_INVALID_FILE_VERSION;
  return *bodyBytes <= kMaxRecordBody ? S_OK : E_FAIL;
}

HRESULT ParseRecordBody(const BYTE* body, size_t bodyBytes, PersistedState* state) {
  Reader in(body, bodyBytes);
  uint32_t source = 0;
  if (!in.U32(&source)) return E_FAIL;
  // May be an unknown value at this point, which the enum's fixed DWORD type permits; the branches
  // below test the raw number and refuse it.
  state->source = static_cast<PictureSource>(source);
  state->fileName.clear();
  state->width = state->height = 0;
  state->pixels.clear();
  if (source == PICTURE_FILE) {
    uint32_t length = 0;
    if (!in.U32(&length) || length == 0 || length > kMaxPersistedName) return E_FAIL;
    const BYTE* units = in.Span(2 * static_cast<uint64_t>(length));
    if (!units) return E_FAIL;
    for (uint32_t i = 0; i < length; ++i) {
      const WCHAR c = static_cast<WCHAR>(units[2 * i] | (units[2 * i + 1] << 8));
      // A zero inside would cut the name short when it is handed on.
      if (c == 0) return E_FAIL;
      state->fileName.push_back(c);
    }
  } else if (source == PICTURE_PIXELS) {
    if (!in.Long(&state->width) || !in.Long(&state->height)) return E_FAIL;
    if (state->width < 1 || state->width > kMaxPersistedSide || state->height < 1 ||
        state->height > kMaxPersistedSide)
      return E_FAIL;
    // Needs 64 bits: two sides of 65535 give 17179344900 bytes.
    const uint64_t pixelBytes = 4 * static_cast<uint64_t>(state->width) * state->height;
    const BYTE* pixels = in.Span(pixelBytes);
    if (!pixels) return E_FAIL;
    state->pixels.assign(pixels, pixels + pixelBytes);
  } else if (source != PICTURE_NONE) {
    return E_FAIL;
  }
  uint32_t count = 0;
  // Dividing what is left avoids the 32-bit overflow of count * 16 and limits the resize to
  // regions whose bytes are present. It is also why the reads in the loop below go untested.
  if (!in.U32(&count) || count > in.Left() / 16) return E_FAIL;
  // Regions belong to a picture; a filter without one holds none.
  if (source == PICTURE_NONE && count != 0) return E_FAIL;
  state->regions.resize(count);
  for (RECT& r : state->regions) {
    in.Long(&r.left);
    in.Long(&r.top);
    in.Long(&r.right);
    in.Long(&r.bottom);
  }
  KVSUBPIC_PLACEMENT& p = state->placement;
  TimeWindow& w = state->window;
  p.cbSize = sizeof(KVSUBPIC_PLACEMENT);
  // Read through uint32_t locals because DWORD is unsigned long, a distinct type whose address U32
  // does not take.
  uint32_t mode = 0, anchor = 0, opacity = 0;
  if (!in.U32(&mode) || !in.U32(&anchor) || !in.Long(&p.lMarginX) || !in.Long(&p.lMarginY) ||
      !in.Long(&p.lWidth) || !in.Long(&p.lHeight) || !in.U32(&opacity) || !in.I64(&w.start) ||
      !in.I64(&w.stop) || !in.I64(&w.fadeIn) || !in.I64(&w.fadeOut))
    return E_FAIL;
  p.dwMode = mode;
  p.dwAnchor = anchor;
  p.dwOpacity = opacity;
  // Bytes left over mean that the stated size and the fields disagree, so the body is refused even
  // though every field was read.
  if (in.Left() != 0) return E_FAIL;
  // What SetPlacement and SetTimeWindow would refuse.
  return CheckPlacement(p) == S_OK && CheckTimeWindow(w) == S_OK ? S_OK : E_FAIL;
}
