// SetFileName, GetCurFile, SetSubPicture and SetRegions: results and what they leave.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "filter_probe.h"
#include "support/guarded_buffer.h"

namespace {

// Every test gets a fresh filter, feeds it files, bitmaps or regions, and then looks at what it
// kept through Picture, SourceRegions, FrameRegions and GetCurFile. Source regions are in picture
// pixels as the host gave them; frame regions are the same rectangles scaled to the connected
// frame. A new picture resets the source regions to one covering it all, so regions have to be set
// after the picture. A refused call must leave picture, regions and file name as they were.
// CurFile copies the name and then frees it, since GetCurFile hands its caller a CoTaskMem string.
std::wstring CurFile(FilterProbe* filter) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(S_OK, filter->GetCurFile(&name, nullptr));
  std::wstring copy = name ? name : L"<null>";
  CoTaskMemFree(name);
  return copy;
}

// Writes the rectangles one after another as (left,top,right,bottom), so a single string
// comparison covers count, order and values. An empty list gives an empty string.
std::string Show(const RegionList& regions) {
  std::string text;
  for (const RECT& r : regions) {
    text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  }
  return text;
}

class PictureInputs : public ::testing::Test {
 protected:
  // The member order is the byte order of a pixel in memory: SetPicture passes the address of b as
  // a pointer to all four bytes.
  struct Bgra32 {
    BYTE b, g, r, a;
  };
  void SetUp() override {
    CoInitialize(nullptr);
    filter = FilterProbe::Create();
  }
  // Reverse order of SetUp: the filter has to be gone before COM is closed on this thread.
  void TearDown() override {
    filter->Destroy();
    CoUninitialize();
  }
  // The host bitmap goes out of scope on return, so what Picture() shows afterwards must be the
  // filter's own copy. The default colour is opaque.
  HRESULT SetPicture(LONG w, LONG h, Bgra32 colour = {1, 2, 3, 255}) {
    HostBitmap picture(w, h, &colour.b);
    return filter->SetSubPicture(picture.handle, picture.bits, &picture.info);
  }
  // Owned by the fixture and ended with Destroy, not delete.
  FilterProbe* filter = nullptr;
};

TEST_F(PictureInputs, FileNameIsLoadedAndReportedBack) {
  // With no file loaded the call still succeeds and gives an allocated empty string; a null name
  // would show up as "<null>".
  EXPECT_EQ(L"", CurFile(filter)) << "before any file";
  // The two files differ in size, so the region text tells which of them is loaded.
  const std::wstring first = WriteBmp(L"kvsubpic_first.bmp", 6, 4);
  const std::wstring second = WriteBmp(L"kvsubpic_second.bmp", 3, 2);

  ASSERT_EQ(S_OK, filter->SetFileName(first.c_str(), nullptr));
  ASSERT_NE(nullptr, filter->Picture());
  EXPECT_EQ(6, filter->Picture()->info.bmiHeader.biWidth);
  EXPECT_EQ(4, filter->Picture()->info.bmiHeader.biHeight);
  EXPECT_EQ(32, filter->Picture()->info.bmiHeader.biBitCount);
  EXPECT_EQ(first, CurFile(filter));
  // The regions are reset, not mapped: the next overlay maps them.
  EXPECT_EQ("(0,0,6,4)", Show(filter->SourceRegions()));
  // Loading a file leaves this list empty, whereas SetSubPicture fills it at once, as the end of
  // the last test shows.
  EXPECT_EQ("", Show(filter->FrameRegions()));

  // Loading again leaves exactly one region; a missing file changes nothing.
  ASSERT_EQ(S_OK, filter->SetFileName(second.c_str(), nullptr));
  ASSERT_EQ(S_OK, filter->SetFileName(second.c_str(), nullptr));
  EXPECT_EQ("(0,0,3,2)", Show(filter->SourceRegions()));
  // Kept to compare addresses: after the failed loads the filter must still hold this very record,
  // not a reloaded one.
  const ImageRecord* loaded = filter->Picture();
  EXPECT_EQ(E_INVALIDARG, filter->SetFileName(L"C:\\no\\such\\picture.png", nullptr));
  EXPECT_EQ(E_INVALIDARG, filter->SetFileName(nullptr, nullptr));
  EXPECT_EQ(loaded, filter->Picture());
  EXPECT_EQ(second, CurFile(filter));

  // A picture from memory keeps the file's name.
  ASSERT_EQ(S_OK, SetPicture(2, 2));
  EXPECT_EQ(second, CurFile(filter));

  DeleteFileW(first.c_str());
  DeleteFileW(second.c_str());
}

// The limit is MAX_PATH, 260 characters including the terminator: 259 characters fit and 260 do
// not.
TEST_F(PictureInputs, NameTooLongToReportBackIsRefusedUnloaded) {
  const std::wstring file = WriteBmp(L"kvsubpic_long.bmp", 2, 2);
  const size_t slash = file.rfind(L'\\');
  // The same file, reached through "d\..\" detours until the name has the length asked.
  auto nameOfLength = [&](size_t length) {
    std::wstring name = file.substr(0, slash + 1);
    const std::wstring rest = file.substr(slash + 1);
    while (name.size() + rest.size() + 5 <= length) name += L"d\\..\\";
    // Fewer than 5 characters are missing by now, and repeated backslashes fill them without
    // changing the file meant. With a folder part of 20 and the 17 characters of the file name,
    // 259 takes 44 detours (220) and 2 backslashes. The plain path must not be longer than the
    // length asked, because the subtraction is unsigned.
    name += std::wstring(length - name.size() - rest.size(), L'\\');
    return name + rest;
  };
  const std::wstring fits = nameOfLength(259);
  const std::wstring tooLong = nameOfLength(260);
  ASSERT_EQ(259u, fits.size());
  ASSERT_EQ(260u, tooLong.size());

  EXPECT_EQ(S_OK, filter->SetFileName(fits.c_str(), nullptr));
  EXPECT_EQ(fits, CurFile(filter));
  const ImageRecord* picture = filter->Picture();
  // This name leads to the same existing file, so only its length can be the cause of the refusal.
  EXPECT_EQ(E_INVALIDARG, filter->SetFileName(tooLong.c_str(), nullptr));
  EXPECT_EQ(picture, filter->Picture());
  EXPECT_EQ(fits, CurFile(filter));
  DeleteFileW(file.c_str());
}

TEST_F(PictureInputs, GetCurFileChecksItsPointerAndClearsTheType) {
  EXPECT_EQ(E_POINTER, filter->GetCurFile(nullptr, nullptr));
  AM_MEDIA_TYPE type;
  // Filled with a non-zero pattern so that a type left untouched could not pass for a cleared one.
  std::memset(&type, 0xAB, sizeof(type));
  LPOLESTR name = nullptr;
  ASSERT_EQ(S_OK, filter->GetCurFile(&name, &type));
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(L'\0', name[0]);
  CoTaskMemFree(name);
  AM_MEDIA_TYPE zero;
  std::memset(&zero, 0, sizeof(zero));
  // Compares the whole structure, not single fields, so every byte has to be zero.
  EXPECT_EQ(0, std::memcmp(&zero, &type, sizeof(type)));
}

TEST_F(PictureInputs, SubPictureIsCopiedUprightWithAllFourBytes) {
  // A top-down bitmap: memory row 0 is its top line, stored bottom-up in the filter.
  HostBitmap topDown(3, -2, std::vector<BYTE>{10, 20, 30, 0}.data());
  // Marks the top right pixel only; a flipped or mirrored copy would put these values elsewhere.
  std::memcpy(topDown.Pixel(0, 2), std::vector<BYTE>{200, 201, 202, 7}.data(), 4);
  ASSERT_EQ(S_OK, filter->SetSubPicture(topDown.handle, topDown.bits, &topDown.info));
  const ImageRecord* picture = filter->Picture();
  ASSERT_NE(nullptr, picture);
  // The height turns positive, as the stored rows run bottom-up whatever the host's order was.
  EXPECT_EQ(2, picture->info.bmiHeader.biHeight);
  // A row is 3 pixels of 4 bytes, 12 in all, so the marked pixel starts at byte 12 + 8 = 20.
  const BYTE* topRight = picture->bits + 1 * 12 + 2 * 4;  // memory row 1 is the top line
  EXPECT_EQ(200, topRight[0]);
  EXPECT_EQ(201, topRight[1]);
  EXPECT_EQ(202, topRight[2]);
  EXPECT_EQ(7, topRight[3]);
  // This is the bottom left pixel: a zero fourth byte is copied as it is and not taken to mean
  // opaque.
  EXPECT_EQ(0, picture->bits[3]) << "alpha 0 kept";
  EXPECT_EQ("(0,0,3,2)", Show(filter->SourceRegions()));
}

TEST_F(PictureInputs, RefusedInputsLeaveThePreviousPictureAndRegions) {
  // An opaque 4 x 2 picture drawn into the left half of a 4 x 2 RGB32 frame of zeros:
  // the left half takes the picture exactly, the right half stays zero.
  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 4, -2, 32));
  // Transform below needs the frame's layout, and the regions need its size to be mapped.
  filter->ConnectInput(type.type);
  ASSERT_EQ(S_OK, SetPicture(4, 2, {10, 20, 30, 255}));
  RECT left = {0, 0, 2, 2};
  // Has to follow SetPicture, which would put the full-picture region back.
  ASSERT_EQ(S_OK, filter->SetRegions(&left, 1));
  const ImageRecord* before = filter->Picture();

  HostBitmap good(4, 2, std::vector<BYTE>{1, 2, 3, 4}.data());
  HostBitmap rgb24(5, 3, std::vector<BYTE>{9, 9, 9}.data(), 24);
  HostBitmap rgb16(4, 2, std::vector<BYTE>{1, 2, 3, 4}.data(), 16);
  // Headers that do not match the 16 x 16 32-bit section they come with.
  HostBitmap small(16, 16, std::vector<BYTE>{1, 2, 3, 4}.data());
  // Only the copied header is changed; handle and pixels stay those of the section of 16 * 16 * 4
  // = 1024 bytes. A height of -17 asks for 17 * 64 = 1088 bytes, just one row too many, and 256 x
  // 256 asks for 262144.
  auto lying = [&](LONG width, LONG height, WORD bits) {
    BITMAPINFO info = small.info;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bits;
    return filter->SetSubPicture(small.handle, small.bits, &info);
  };
  // The calls capture the bitmaps by reference and run in the loop below, one after another on the
  // same filter, so a change left by one case would also show in the later ones.
  const struct {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  } cases[] = {
      {"no info", E_INVALIDARG, [&] { return filter->SetSubPicture(good.handle, good.bits, nullptr); }},
      {"no pixels", E_INVALIDARG, [&] { return filter->SetSubPicture(good.handle, nullptr, &good.info); }},
      {"no handle", E_OUTOFMEMORY, [&] { return filter->SetSubPicture(nullptr, good.bits, &good.info); }},
      {"16-bit", E_OUTOFMEMORY, [&] { return filter->SetSubPicture(rgb16.handle, rgb16.bits, &rgb16.info); }},
      {"24-bit", E_INVALIDARG, [&] { return filter->SetSubPicture(rgb24.handle, rgb24.bits, &rgb24.info); }},
      {"48-bit header", E_INVALIDARG, [&] { return lying(16, 16, 48); }},
      {"64-bit header", E_INVALIDARG, [&] { return lying(16, 16, 64); }},
      {"header larger than the section", E_INVALIDARG, [&] { return lying(256, 256, 32); }},
      {"header one row taller", E_INVALIDARG, [&] { return lying(16, -17, 32); }},
      {"missing file", E_INVALIDARG, [&] { return filter->SetFileName(L"C:\\no\\such.png", nullptr); }},
      {"count no list holds", E_OUTOFMEMORY, [&] { return filter->SetRegions(&left, INT_MAX); }},
      {"negative count", E_INVALIDARG, [&] { return filter->SetRegions(&left, -1); }},
      {"count whose size wraps", E_OUTOFMEMORY, [&] { return filter->SetRegions(&left, 0x10000001); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, c.call()) << c.name;
    EXPECT_EQ(before, filter->Picture()) << c.name;
    EXPECT_EQ("(0,0,2,2)", Show(filter->SourceRegions())) << c.name;
    // 4 x 2 pixels of 4 bytes, zeroed anew for each case so that no earlier overlay can stand in
    // for this one. Drawing checks the kept pixels themselves, which the address comparison
    // cannot.
    std::vector<BYTE> frame(32, 0);
    FakeSample sample(frame.data(), 32);
    ASSERT_EQ(S_OK, filter->Transform(&sample)) << c.name;
    for (int x = 0; x < 4; ++x) {
      // Alpha 255 replaces the frame pixel entirely, fourth byte included; columns 2 and 3 lie
      // outside the region.
      const std::string expected = x < 2 ? "10,20,30,255" : "0,0,0,0";
      for (int row = 0; row < 2; ++row) {
        const BYTE* p = &frame[row * 16 + x * 4];
        EXPECT_EQ(expected, std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                                std::to_string(p[2]) + "," + std::to_string(p[3]))
            << c.name << " row " << row << " pixel " << x;
      }
    }
  }
}

TEST_F(PictureInputs, BareHeaderAtTheEndOfTheHostsMemoryIsAllThatIsRead) {
  // A 32-bit BI_RGB host passes the 40-byte header alone, here right before a guard page.
  HostBitmap host(3, 2, std::vector<BYTE>{10, 20, 30, 40}.data());
  GuardedBuffer header(sizeof(BITMAPINFOHEADER));
  std::memcpy(header.data(), &host.info.bmiHeader, sizeof(BITMAPINFOHEADER));
  // BITMAPINFO is 44 bytes because it includes one colour entry, so copying the whole structure
  // would read 4 bytes into the guard page.
  ASSERT_EQ(S_OK, filter->SetSubPicture(host.handle, host.bits,
                                        reinterpret_cast<BITMAPINFO*>(header.data())));
  ASSERT_NE(nullptr, filter->Picture());
  const BYTE* first = filter->Picture()->bits;
  EXPECT_EQ(10, first[0]);
  EXPECT_EQ(40, first[3]);
  EXPECT_EQ("(0,0,3,2)", Show(filter->SourceRegions()));
}

TEST_F(PictureInputs, RegionsAreKeptAsGivenAndMappedToTheFrame) {
  // Even the null array, which otherwise stands for the full picture, has no meaning until there
  // is a picture.
  EXPECT_EQ(E_UNEXPECTED, filter->SetRegions(nullptr, 0)) << "no picture yet";

  ASSERT_EQ(S_OK, SetPicture(640, 480));
  // Before a connection the frame is empty: everything maps to (0, 0, 0, 0).
  RECT two[] = {{100, 50, 300, 150}, {30, 40, 10, 20}};
  ASSERT_EQ(S_OK, filter->SetRegions(two, 2));
  EXPECT_EQ("(100,50,300,150)(30,40,10,20)", Show(filter->SourceRegions()));
  EXPECT_EQ("(0,0,0,0)(0,0,0,0)", Show(filter->FrameRegions()));

  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 720, 576, 32));
  filter->ConnectInput(type.type);
  // The scale is 720 / 640 = 9/8 across and 576 / 480 = 6/5 down, with fractions cut off: 100
  // gives 112.5, so 112, and 30 gives 33.75, so 33, while 50 gives exactly 60.
  const struct {
    const char* name;
    // A null array asks for the full picture and its count is ignored; an array with count 0 asks
    // for no regions at all, which leaves both lists empty.
    bool withArray;
    int count;
    const char* source;
    const char* frame;
  } cases[] = {
      {"two, inverted kept", true, 2, "(100,50,300,150)(30,40,10,20)",
       "(112,60,337,180)(33,48,11,24)"},
      {"first only", true, 1, "(100,50,300,150)", "(112,60,337,180)"},
      {"array, count 0", true, 0, "", ""},
      {"no array", false, 5, "(0,0,640,480)", "(0,0,720,576)"},
      {"no array, negative count not read", false, -1, "(0,0,640,480)", "(0,0,720,576)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(S_OK, filter->SetRegions(c.withArray ? two : nullptr, c.count)) << c.name;
    EXPECT_EQ(c.source, Show(filter->SourceRegions())) << c.name;
    EXPECT_EQ(c.frame, Show(filter->FrameRegions())) << c.name;
  }

  // Counts that cannot describe an array: refused before the array is read, nothing
  // changed. 0x10000001 RECTs of 16 bytes wrap 32 bits to a one-RECT span.
  const struct {
    // 0x10000000 is the count whose size wraps to exactly 0 in 32 bits, so a wrapped size would
    // look like an empty list.
    int count;
    HRESULT expected;
  } refused[] = {{-1, E_INVALIDARG}, {INT_MIN, E_INVALIDARG}, {0x10000001, E_OUTOFMEMORY},
                 {0x10000000, E_OUTOFMEMORY}, {INT_MAX, E_OUTOFMEMORY}};
  for (const auto& r : refused) {
    EXPECT_EQ(r.expected, filter->SetRegions(two, r.count)) << r.count;
    // The last accepted case left the full-picture region, and each refusal must leave it there.
    EXPECT_EQ("(0,0,640,480)", Show(filter->SourceRegions())) << r.count;
    EXPECT_EQ("(0,0,720,576)", Show(filter->FrameRegions())) << r.count;
  }

  // A new picture puts the one full-picture region back.
  ASSERT_EQ(S_OK, filter->SetRegions(two, 2));
  ASSERT_EQ(S_OK, SetPicture(64, 48));
  EXPECT_EQ("(0,0,64,48)", Show(filter->SourceRegions()));
  // The region is mapped at once with the new picture's size: 64 * 720 / 64 = 720 and 48 * 576 /
  // 48 = 576. The old 640 x 480 would give 72 x 57.
  EXPECT_EQ("(0,0,720,576)", Show(filter->FrameRegions()));
}

}  // namespace
