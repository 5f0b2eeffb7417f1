// IPersistStream on the filter: what Save writes and Load restores through a host's
// stream, the dirty state, and the damaged streams a Load must refuse with nothing changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "filter_probe.h"

namespace {

// A stream over a copy of the bytes, positioned at its start.
IStream* StreamOf(const std::vector<BYTE>& bytes) {
  // A movable block of zero bytes would be allocated already discarded, so an empty vector still
  // asks for one byte; the SetSize below brings the stream back to length zero.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  if (!bytes.empty()) {
    void* p = GlobalLock(memory);
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  // TRUE hands the memory to the stream: the caller's Release frees both, and nothing else may
  // free the block.
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(memory, TRUE, &stream));
  ULARGE_INTEGER size;
  size.QuadPart = bytes.size();
  // A stream made on a memory handle starts with the size of the block, which GlobalAlloc may
  // round up. Without this trim a stream cut at 5 bytes could hold more, and the truncation cases
  // would not test the length they name.
  stream->SetSize(size);
  return stream;
}

ULONGLONG Position(IStream* stream) {
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER at = {};
  stream->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

// Copies the whole stream wherever its position stands, since it reads the memory behind it. The
// length comes from Stat because the block may be larger than the stream. The handle stays the
// stream's, so it is unlocked here but not freed.
std::vector<BYTE> Contents(IStream* stream) {
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream, &memory);
  STATSTG stat = {};
  stream->Stat(&stat, STATFLAG_NONAME);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(memory));
  std::vector<BYTE> bytes(p, p + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return bytes;
}

// What Save writes, without clearing the dirty state.
std::vector<BYTE> Saved(FilterProbe* filter, BOOL clearDirty = FALSE) {
  IStream* stream = nullptr;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  EXPECT_EQ(S_OK, filter->Save(stream, clearDirty));
  std::vector<BYTE> bytes = Contents(stream);
  stream->Release();
  return bytes;
}

HRESULT LoadBytes(FilterProbe* filter, const std::vector<BYTE>& bytes) {
  IStream* stream = StreamOf(bytes);
  const HRESULT hr = filter->Load(stream);
  stream->Release();
  return hr;
}

std::wstring CurFile(FilterProbe* filter) {
  LPOLESTR name = nullptr;
  filter->GetCurFile(&name, nullptr);
  std::wstring copy = name ? name : L"";
  CoTaskMemFree(name);
  return copy;
}

// Saving from filter and loading into other shows that a value found in other came through the
// record and is not left over from the calls that set it. Both filters are destroyed before COM is
// closed.
class Persistence : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    filter = FilterProbe::Create();
    other = FilterProbe::Create();
  }
  void TearDown() override {
    other->Destroy();
    filter->Destroy();
    CoUninitialize();
  }
  // A 3 x 2 picture of distinct pixels: pixel i of memory row r is (r, i, 10 + i, 40 * i).
  HRESULT SetPatternPicture(FilterProbe* target) {
    const BYTE any[4] = {0, 0, 0, 0};
    HostBitmap picture(3, 2, any);
    for (LONG r = 0; r < 2; ++r)
      for (LONG x = 0; x < 3; ++x) {
        BYTE* p = picture.Pixel(r, x);
        // Each byte tells something different, so a swapped row, column or channel shows: the last
        // pixel, row 1 and column 2, is (1, 2, 12, 80).
        p[0] = static_cast<BYTE>(r);
        p[1] = static_cast<BYTE>(x);
        p[2] = static_cast<BYTE>(10 + x);
        p[3] = static_cast<BYTE>(40 * x);
      }
    // picture goes out of scope on return while the tests go on to save and load, so they rely on
    // the filter not needing the host's bitmap after this call.
    return target->SetSubPicture(picture.handle, picture.bits, &picture.info);
  }
  FilterProbe* filter = nullptr;
  FilterProbe* other = nullptr;
};

TEST_F(Persistence, InterfacesAndClass) {
  IPersistStream* persist = nullptr;
  ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_IPersistStream,
                                                      reinterpret_cast<void**>(&persist)));
  CLSID clsid = {};
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualCLSID(CLSID_KVSubPic, clsid));
  IBaseFilter* base = nullptr;
  EXPECT_EQ(S_OK, persist->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)));
  if (base) base->Release();
  persist->Release();

  ISpecifyPropertyPages* specify = nullptr;
  ASSERT_EQ(S_OK, filter->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages,
                                                      reinterpret_cast<void**>(&specify)));
  CAUUID pages = {};
  EXPECT_EQ(E_POINTER, specify->GetPages(nullptr));
  ASSERT_EQ(S_OK, specify->GetPages(&pages));
  ASSERT_EQ(1u, pages.cElems);
  EXPECT_TRUE(IsEqualCLSID(CLSID_KVSubPicPropertyPage, pages.pElems[0]));
  CoTaskMemFree(pages.pElems);
  specify->Release();

  EXPECT_EQ(E_POINTER, filter->Save(nullptr, TRUE));
  EXPECT_EQ(E_POINTER, filter->Load(nullptr));
  EXPECT_EQ(E_POINTER, filter->GetSizeMax(nullptr));
}

TEST_F(Persistence, PixelsRegionsAndSizeComeBack) {
  ASSERT_EQ(S_OK, SetPatternPicture(filter));
  // The third region reaches outside the 3 x 2 picture to the left and below. The checks further
  // down expect its -5 and 9 back, so regions are kept as given and not clipped.
  RECT regions[] = {{0, 0, 2, 1}, {1, 1, 3, 2}, {-5, 0, 1, 9}};
  ASSERT_EQ(S_OK, filter->SetRegions(regions, 3));

  const std::vector<BYTE> record = Saved(filter);
  ULARGE_INTEGER size = {};
  ASSERT_EQ(S_OK, filter->GetSizeMax(&size));
  // Header 8, source 4, sides 8, pixels 24, count 4, regions 48, placement 28, window 32.
  EXPECT_EQ(156u, size.QuadPart);
  EXPECT_EQ(size.QuadPart, record.size());

  // Followed by what a graph file keeps next: the load reads its own record only.
  std::vector<BYTE> stream = record;
  stream.insert(stream.end(), {0xAA, 0xBB, 0xCC});
  IStream* s = StreamOf(stream);
  ASSERT_EQ(S_OK, other->Load(s));
  // The position must stop at 156 of the 159 bytes; reading on would eat the data that the next
  // reader of the same stream expects.
  EXPECT_EQ(record.size(), Position(s));
  s->Release();

  ASSERT_NE(nullptr, other->Picture());
  const ImageRecord& p = *other->Picture();
  EXPECT_EQ(3, p.info.bmiHeader.biWidth);
  EXPECT_EQ(2, p.info.bmiHeader.biHeight);
  for (LONG r = 0; r < 2; ++r)
    for (LONG x = 0; x < 3; ++x) {
      const BYTE* px = p.bits + r * p.stride + 4 * x;
      EXPECT_EQ(r, px[0]);
      EXPECT_EQ(x, px[1]);
      EXPECT_EQ(10 + x, px[2]);
      EXPECT_EQ(40 * x, px[3]) << "alpha of " << r << "," << x;
    }
  ASSERT_EQ(3u, other->SourceRegions().size());
  EXPECT_EQ(-5, other->SourceRegions()[2].left);
  EXPECT_EQ(9, other->SourceRegions()[2].bottom);
  // A frame builds its overlay from the restored state.
  EXPECT_EQ(nullptr, other->Overlay());
  EXPECT_EQ(record, Saved(other));
}

TEST_F(Persistence, FileNameAndRegionsComeBack) {
  const std::wstring file = WriteBmp(L"kvsubpic_persist.bmp", 5, 3, 0x60);
  ASSERT_EQ(S_OK, filter->SetFileName(file.c_str(), nullptr));
  RECT region = {1, 1, 4, 2};
  ASSERT_EQ(S_OK, filter->SetRegions(&region, 1));
  const std::vector<BYTE> record = Saved(filter);
  ULARGE_INTEGER size = {};
  ASSERT_EQ(S_OK, filter->GetSizeMax(&size));
  // The fixed parts add up to 96 and each character of the name takes 2 bytes, so a name of 40
  // characters gives 176. No pixels are counted: Load has to read the picture from the file again,
  // which must still be there.
  EXPECT_EQ(8 + 4 + 4 + 2 * file.size() + 4 + 16 + 28 + 32, size.QuadPart);
  EXPECT_EQ(size.QuadPart, record.size());

  ASSERT_EQ(S_OK, LoadBytes(other, record));
  EXPECT_EQ(file, CurFile(other));
  ASSERT_NE(nullptr, other->Picture());
  EXPECT_EQ(5, other->Picture()->info.bmiHeader.biWidth);
  EXPECT_EQ(0x60, other->Picture()->bits[0]);
  ASSERT_EQ(1u, other->SourceRegions().size());
  EXPECT_EQ(4, other->SourceRegions()[0].right);
  EXPECT_EQ(record, Saved(other));

  // A picture from memory afterwards is saved as pixels, not as the file still named.
  ASSERT_EQ(S_OK, SetPatternPicture(filter));
  EXPECT_EQ(file, CurFile(filter));
  // Setting a picture replaces the region list too: this record has one region where the one of
  // 156 bytes had three, so it is 2 x 16 = 32 bytes shorter, or 124.
  EXPECT_EQ(156u - 32, Saved(filter).size()) << "3 x 2 pixels, one full-picture region";
}

TEST_F(Persistence, AFileGoneSinceTheSaveKeepsItsNameAndNoPicture) {
  const std::wstring file = WriteBmp(L"kvsubpic_persist_gone.bmp", 4, 4);
  ASSERT_EQ(S_OK, filter->SetFileName(file.c_str(), nullptr));
  const std::vector<BYTE> record = Saved(filter);
  ASSERT_TRUE(DeleteFileW(file.c_str()));

  ASSERT_EQ(S_OK, SetPatternPicture(other));
  ASSERT_EQ(S_OK, LoadBytes(other, record));
  EXPECT_EQ(nullptr, other->Picture());
  EXPECT_TRUE(other->SourceRegions().empty());
  EXPECT_EQ(file, CurFile(other));
  EXPECT_EQ(S_FALSE, other->IsDirty());
  // Saved again, it still names the file, with no regions.
  const std::vector<BYTE> again = Saved(other);
  // The one difference is the region, 16 bytes: SetFileName left one region in filter, and other
  // has none once the file could not be found.
  EXPECT_EQ(record.size() - 16, again.size());

  // A file that is there but is no picture refuses the stream.
  FILE* junk = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(nullptr, junk);
  fputs("not a picture", junk);
  fclose(junk);
  ASSERT_EQ(S_OK, SetPatternPicture(other));
  const std::vector<BYTE> before = Saved(other);
  EXPECT_EQ(E_INVALIDARG, LoadBytes(other, record));
  EXPECT_EQ(before, Saved(other));
  DeleteFileW(file.c_str());
}

TEST_F(Persistence, NoPictureComesBackAsNoPicture) {
  const std::vector<BYTE> empty = Saved(filter);
  EXPECT_EQ(8u + 4 + 4 + 28 + 32, empty.size());
  ASSERT_EQ(S_OK, SetPatternPicture(other));
  ASSERT_EQ(S_OK, LoadBytes(other, empty));
  EXPECT_EQ(nullptr, other->Picture());
  EXPECT_TRUE(other->SourceRegions().empty());
  EXPECT_EQ(empty, Saved(other));
}

TEST_F(Persistence, DirtyAfterEveryChangeUntilASaveThatClearsItOrALoad) {
  // S_OK and S_FALSE are both success codes, so the tests compare for the exact value; SUCCEEDED
  // could not tell dirty from clean.
  EXPECT_EQ(S_FALSE, filter->IsDirty()) << "new";
  ASSERT_EQ(S_OK, SetPatternPicture(filter));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "picture from memory";
  Saved(filter, FALSE);
  EXPECT_EQ(S_OK, filter->IsDirty()) << "saved without clearing";
  const std::vector<BYTE> record = Saved(filter, TRUE);
  EXPECT_EQ(S_FALSE, filter->IsDirty()) << "saved and cleared";
  RECT region = {0, 0, 1, 1};
  ASSERT_EQ(S_OK, filter->SetRegions(&region, 1));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "regions";
  // Starts the next step from a clean state; otherwise the refused file name could not be seen to
  // leave the flag alone.
  Saved(filter, TRUE);
  EXPECT_EQ(E_INVALIDARG, filter->SetFileName(L"C:\\no\\such\\file.png", nullptr));
  EXPECT_EQ(S_FALSE, filter->IsDirty()) << "a refused file changes nothing";
  const std::wstring file = WriteBmp(L"kvsubpic_persist_dirty.bmp", 2, 2);
  ASSERT_EQ(S_OK, filter->SetFileName(file.c_str(), nullptr));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "file";

  ASSERT_EQ(S_OK, LoadBytes(filter, record));
  EXPECT_EQ(S_FALSE, filter->IsDirty()) << "loaded";
  ASSERT_EQ(S_OK, filter->SetRegions(nullptr, 0));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "regions after a load";
  // A refused load leaves the dirty state as it was.
  EXPECT_NE(S_OK, LoadBytes(filter, {1, 0, 0}));
  EXPECT_EQ(S_OK, filter->IsDirty());
  DeleteFileW(file.c_str());
}

TEST_F(Persistence, PlacementAndWindowComeBackAndCountAsChanges) {
  ASSERT_EQ(S_OK, SetPatternPicture(filter));
  Saved(filter, TRUE);
  // Height 0 in box mode means that it follows from the picture's aspect. The record has to bring
  // back the 0 itself, not a height worked out from it.
  KVSUBPIC_PLACEMENT placement = {sizeof(placement), KVSP_BOX, KVSP_BOTTOM_RIGHT, -3, 7, 40, 0,
                                  180};
  ASSERT_EQ(S_OK, filter->SetPlacement(&placement));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "placement";
  Saved(filter, TRUE);
  placement.dwOpacity = 256;
  EXPECT_EQ(E_INVALIDARG, filter->SetPlacement(&placement));
  EXPECT_EQ(E_INVALIDARG, filter->SetTimeWindow(5, 5, 0, 0));
  EXPECT_EQ(S_FALSE, filter->IsDirty()) << "refused calls change nothing";
  // REFERENCE_TIME counts units of 100 nanoseconds: this is a window from 1 s to 5 s with a
  // fade-in of a quarter second.
  ASSERT_EQ(S_OK, filter->SetTimeWindow(10000000, 50000000, 2500000, 0));
  EXPECT_EQ(S_OK, filter->IsDirty()) << "window";
  const std::vector<BYTE> record = Saved(filter, TRUE);

  ASSERT_EQ(S_OK, LoadBytes(other, record));
  KVSUBPIC_PLACEMENT got = {sizeof(got)};
  ASSERT_EQ(S_OK, other->GetPlacement(&got));
  EXPECT_EQ(static_cast<DWORD>(KVSP_BOX), got.dwMode);
  EXPECT_EQ(static_cast<DWORD>(KVSP_BOTTOM_RIGHT), got.dwAnchor);
  EXPECT_EQ(-3, got.lMarginX);
  EXPECT_EQ(7, got.lMarginY);
  EXPECT_EQ(40, got.lWidth);
  EXPECT_EQ(0, got.lHeight);
  EXPECT_EQ(180u, got.dwOpacity);
  REFERENCE_TIME start = 0, stop = 0, fadeIn = 0, fadeOut = 0;
  ASSERT_EQ(S_OK, other->GetTimeWindow(&start, &stop, &fadeIn, &fadeOut));
  EXPECT_EQ(10000000, start);
  EXPECT_EQ(50000000, stop);
  EXPECT_EQ(2500000, fadeIn);
  EXPECT_EQ(0, fadeOut);
  EXPECT_EQ(S_FALSE, other->IsDirty());
  EXPECT_EQ(record, Saved(other));
}

TEST_F(Persistence, DamagedStreamsAreRefusedWithNothingChanged) {
  ASSERT_EQ(S_OK, SetPatternPicture(filter));
  RECT regions[] = {{0, 0, 2, 1}, {1, 1, 3, 2}};
  ASSERT_EQ(S_OK, filter->SetRegions(regions, 2));
  KVSUBPIC_PLACEMENT placement = {sizeof(placement), KVSP_FIT, KVSP_CENTER, 2, 2, 5000, 0, 99};
  ASSERT_EQ(S_OK, filter->SetPlacement(&placement));
  ASSERT_EQ(S_OK, filter->SetTimeWindow(0, 1000, 10, 10));
  // Saved leaves the dirty flag set, and the loop at the end relies on that when it expects S_OK
  // from IsDirty.
  const std::vector<BYTE> record = Saved(filter);
  // The offsets in the edits below hold only for this layout: source at 8, width 12, height 16,
  // pixels 20, region count 44, regions 48, placement 80, window 108, end 140. A change to the
  // record or to this setup moves them.
  ASSERT_EQ(140u, record.size());

  struct Case {
    std::string name;
    std::vector<BYTE> bytes;
    HRESULT expected;
  };
  std::vector<Case> cases;
  // Every truncation point, the empty stream included.
  for (size_t n = 0; n < record.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n),
                     std::vector<BYTE>(record.begin(), record.begin() + n), E_FAIL});
  // Copies the good record and overwrites four bytes at the offset, lowest byte first: 65536
  // becomes 0, 0, 1, 0. The rest stays valid, so a refusal comes from that field.
  auto edited = [&](const char* name, size_t at, uint32_t v, HRESULT expected) {
    std::vector<BYTE> bytes = record;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    cases.push_back({name, bytes, expected});
  };
  edited("version 0", 0, 0, VFW_E_INVALID_FILE_VERSION);
  edited("version 2", 0, 2, VFW_E_INVALID_FILE_VERSION);
  edited("version with its high bit flipped", 0, 0x80000001u, VFW_E_INVALID_FILE_VERSION);
  // Adding the 8 header bytes to this length in 32 bits would wrap to 7, which looks like a short
  // record.
  edited("a body of 4 GB", 4, 0xffffffffu, E_FAIL);
  edited("a body of 1 GB, more than the stream", 4, 0x40000000u, E_FAIL);
  // The true body is 140 - 8 = 132 bytes, so 133 runs past the stream, and 131 leaves the fields
  // one byte short.
  edited("a body one byte longer than the stream", 4, 133, E_FAIL);
  edited("a body one byte shorter", 4, 131, E_FAIL);
  edited("width 65536", 12, 65536, E_FAIL);
  edited("height 0x7fffffff", 16, 0x7fffffffu, E_FAIL);
  edited("a region count of 4 G", 44, 0xffffffffu, E_FAIL);
  // 0x40000000 regions of 16 bytes are 2^34 bytes, which is 0 in 32 bits; a check on a wrapped
  // product would let this count through.
  edited("a region count of 1 G", 44, 0x40000000u, E_FAIL);
  edited("opacity 1000", 104, 1000, E_FAIL);
  edited("mode 7", 80, 7, E_FAIL);
  edited("fit share 10001", 96, 10001, E_FAIL);
  // Offset 120 is the upper half of the 64-bit stop time at 116. Setting its top bit turns 1000
  // into a large negative number, before the start at 0.
  edited("stop before start", 120, 0x80000000u, E_FAIL);

  const std::vector<BYTE> before = Saved(filter);
  const ImageRecord* picture = filter->Picture();
  for (const Case& c : cases) {
    IStream* stream = StreamOf(c.bytes);
    EXPECT_EQ(c.expected, filter->Load(stream)) << c.name;
    EXPECT_LE(Position(stream), c.bytes.size()) << c.name;
    stream->Release();
    // The checks from here on are fatal, since each case relies on the state being the one saved
    // in before. The stream is released first so that stopping here does not leak it.
    ASSERT_EQ(picture, filter->Picture()) << c.name;
    ASSERT_EQ(before, Saved(filter)) << c.name;
    ASSERT_EQ(S_OK, filter->IsDirty()) << c.name;
  }
}

}  // namespace
