// The filter as a COM object: creation, interface lookup, a filter whose utility could not
// be made, and release of everything it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "filter_probe.h"

// Allocation hooks for this program: nothrow allocations of one chosen size can be made to
// fail, and live blocks are counted.
namespace {
// Matched by exact size, so while it is set each nothrow request of that size fails, arrays
// included. Tests set it just before the call they want to fail and put it back to 0 straight
// after.
std::atomic<size_t> g_failNothrowSize{0};
// The test program's own allocations through new count here too, so only the difference between
// two readings means anything.
std::atomic<long> g_liveBlocks{0};
}  // namespace

// Ignores g_failNothrowSize, so standard containers keep working while a failure is armed.
// malloc(0) may return null, hence the one-byte minimum.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  ++g_liveBlocks;
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size == g_failNothrowSize) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_liveBlocks;
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Every delete form ends here. Null returns before the count changes, because a failed nothrow new
// was never counted.
void operator delete(void* p) noexcept {
  if (!p) return;
  --g_liveBlocks;
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Debug strings sent while a test runs, caught on their way to a debugger.
std::vector<std::string>* g_debugStrings = nullptr;

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length in ExceptionInformation[0] and
// the text's address in [1], hence the check for two parameters.
LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (g_debugStrings && r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2)
    g_debugStrings->push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
  // Only listens: the search goes on, so the exception is handled as it would be without this
  // handler.
  return EXCEPTION_CONTINUE_SEARCH;
}

class FilterObject : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};

// Returns the object with one reference, which the caller gives back through Release, or null when
// CreateInstance makes nothing.
IUnknown* Create(IUnknown* outer, HRESULT* hr) {
  *hr = S_OK;
  CUnknown* object = KVSubPic::CreateInstance(outer, hr);
  if (!object) return nullptr;
  object->NonDelegatingAddRef();
  // INonDelegatingUnknown has the same three-method vtable layout as IUnknown, so calls through
  // the result reach the filter's own lookup and count, even when it is aggregated. The
  // static_cast must come first, to select the right base subobject.
  return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
}

TEST_F(FilterObject, InterfacesLeadBackToTheSameObject) {
  HRESULT hr;
  IUnknown* filter = Create(nullptr, &hr);
  ASSERT_NE(nullptr, filter);
  ASSERT_EQ(S_OK, hr);

  const IID* found[] = {&IID_IKVSubPic, &IID_IFileSinkFilter, &IID_IBaseFilter,
                        &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup,
                        &IID_IUnknown};
  // Goes from each interface to IBaseFilter and on to IUnknown. COM identity requires that last
  // pointer to equal the one the test started with.
  for (const IID* iid : found) {
    IUnknown* itf = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(*iid, reinterpret_cast<void**>(&itf)));
    IBaseFilter* base = nullptr;
    ASSERT_EQ(S_OK, itf->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)));
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, base->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(filter, identity);
    identity->Release();
    base->Release();
    itf->Release();
  }

  const IID* all[] = {&IID_IKVSubPic, &IID_IFileSinkFilter, &IID_IBaseFilter, &IID_IDispatch};
  for (const IID* iid : all) EXPECT_EQ(E_POINTER, filter->QueryInterface(*iid, nullptr));
  // Starts non-null, so the check below proves that a failed lookup clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IDispatch, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(0u, filter->Release());
}

// An outer object that counts the references its inner filter hands to it.
class Outer : public IUnknown {
 public:
  // Answers IUnknown itself, which makes this object the identity of the whole aggregate; other
  // requests go to the inner filter.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Never deletes, since the object lives on the test's stack; refs starts at 1 for the test
  // itself.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST_F(FilterObject, AggregatedInterfacesForwardToTheOuterObject) {
  Outer outer;
  HRESULT hr;
  outer.inner = Create(&outer, &hr);
  ASSERT_NE(nullptr, outer.inner);
  IKVSubPic* subpic = nullptr;
  ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IKVSubPic, reinterpret_cast<void**>(&subpic)));
  // 1 of the test's own plus 1 for subpic: the interface counts on the outer object, not on the
  // filter.
  EXPECT_EQ(2u, outer.refs);
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, subpic->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(&outer, identity);
  identity->Release();
  subpic->Release();
  EXPECT_EQ(1u, outer.refs);
  // The filter's own count is separate and holds just the reference Create took.
  EXPECT_EQ(0u, outer.inner->Release());
}

TEST_F(FilterObject, NoMemoryForTheFilterGivesNoObject) {
  // FilterProbe adds no data members or virtual functions to KVSubPic, so its size stands in for
  // the filter's.
  g_failNothrowSize = sizeof(FilterProbe);
  HRESULT hr = S_OK;
  CUnknown* object = KVSubPic::CreateInstance(nullptr, &hr);
  g_failNothrowSize = 0;
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
}

TEST_F(FilterObject, WithoutUtilityTheFilterLivesButRefusesPicturesAndFrames) {
  std::vector<std::string> strings;
  g_debugStrings = &strings;
  void* handler = AddVectoredExceptionHandler(1, CatchDebugString);
  g_failNothrowSize = sizeof(CImageUtility);
  HRESULT hr;
  IUnknown* object = Create(nullptr, &hr);
  // Everything is undone before the first ASSERT, which would leave the test at once and let
  // g_debugStrings point at a dead local vector.
  g_failNothrowSize = 0;
  RemoveVectoredExceptionHandler(handler);
  g_debugStrings = nullptr;
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(S_OK, hr);
  EXPECT_NE(strings.end(), std::find(strings.begin(), strings.end(),
                                     "KVSubPic: out of memory to create ImgUtility"));

  IKVSubPic* subpic = nullptr;
  IFileSinkFilter* file = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IKVSubPic, reinterpret_cast<void**>(&subpic)));
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&file)));
  HostBitmap good(4, 2, std::vector<BYTE>{1, 2, 3, 4}.data());
  EXPECT_EQ(E_UNEXPECTED, subpic->SetSubPicture(good.handle, good.bits, &good.info));
  EXPECT_EQ(E_UNEXPECTED, subpic->SetRegions(nullptr, 0));
  EXPECT_EQ(E_UNEXPECTED, file->SetFileName(L"C:\\windows\\system32\\picture.bmp", nullptr));
  LPOLESTR name = nullptr;
  // The name is still an allocated, empty string, which the caller frees with CoTaskMemFree.
  EXPECT_EQ(S_OK, file->GetCurFile(&name, nullptr));
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(L'\0', name[0]);
  CoTaskMemFree(name);

  KVSubPic* filter = static_cast<KVSubPic*>(subpic);
  BYTE frame[64] = {};
  FakeSample sample(frame, sizeof(frame));
  EXPECT_EQ(E_UNEXPECTED, filter->Transform(&sample));
  file->Release();
  subpic->Release();
  EXPECT_EQ(0u, object->Release());
}

TEST_F(FilterObject, ReleaseFreesPictureOverlayPlanesAndRegions) {
  HostBitmap picture(8, 4, std::vector<BYTE>{1, 2, 3, 200}.data());
  // Read after the host's picture is made, so its blocks are in both readings and cancel out.
  const long liveBefore = g_liveBlocks;
  FilterProbe* filter = FilterProbe::Create();
  HBITMAP sections[2] = {};
  {
    // The vectors, types and samples of this inner scope are gone before the blocks are counted
    // again.
    ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));
    RECT regions[] = {{0, 0, 4, 4}, {2, 0, 8, 4}, {1, 1, 2, 2}};
    ASSERT_EQ(S_OK, filter->SetRegions(regions, 3));
    // YUY2 frames leave their planes; RGB frames then their overlay (the planes go).
    VideoFormat type(Rgb(MEDIASUBTYPE_YUY2, 8, 4, 16));
    filter->ConnectInput(type.type);
    // 8 pixels x 2 bytes x 4 rows = 64 bytes; the RGB32 frame below takes 8 x 4 x 4 = 128.
    std::vector<BYTE> frame(8 * 2 * 4, 0x80);
    FakeSample sample(frame.data(), static_cast<long>(frame.size()));
    ASSERT_EQ(S_OK, filter->Transform(&sample));
    ASSERT_NE(nullptr, filter->PackedOverlay());
    ASSERT_NE(nullptr, filter->AlphaPlane());
    EXPECT_EQ(nullptr, filter->Overlay()) << "no frame-sized 32-bit overlay for YUY2 frames";
    VideoFormat rgb(Rgb(MEDIASUBTYPE_RGB32, 8, 4, 32));
    filter->ConnectInput(rgb.type);
    std::vector<BYTE> rgbFrame(8 * 4 * 4, 0x80);
    FakeSample rgbSample(rgbFrame.data(), static_cast<long>(rgbFrame.size()));
    ASSERT_EQ(S_OK, filter->Transform(&rgbSample));
    ASSERT_NE(nullptr, filter->Overlay());
    EXPECT_EQ(nullptr, filter->PackedOverlay()) << "RGB frames keep no YUY2 planes";
    // Handles are copied out because the records holding them go away with the filter.
    sections[0] = filter->Picture()->bitmap;
    sections[1] = filter->Overlay()->bitmap;
  }
  // Shows the handles are live bitmaps first; otherwise the 0 expected after Destroy would prove
  // nothing.
  for (HBITMAP section : sections) ASSERT_EQ(OBJ_BITMAP, GetObjectType(section));

  filter->Destroy();
  for (HBITMAP section : sections) EXPECT_EQ(0u, GetObjectType(section)) << "section deleted";
  EXPECT_EQ(liveBefore, g_liveBlocks) << "every block the filter made is freed";
  EXPECT_EQ(OBJ_BITMAP, GetObjectType(picture.handle)) << "the host's bitmap stays the host's";
}

}  // namespace
