// The loader when GDI+ cannot make a graphics context on the working bitmap or cannot draw
// the decoded picture into it: no record, never a transparent picture that looks loaded.
// This program replaces those two GDI+ calls with ones that fail on request and otherwise
// pass through to GDI+.
#include <gtest/gtest.h>

#include <string>

#include "image/image_utility.h"
#include "platform/gdiplus_flat.h"

#ifdef _WIN32
#define KV_GDIP_CALL WINGDIPAPI
#else
#include <dlfcn.h>
#define KV_GDIP_CALL
#endif

namespace {

bool g_failContext = false;
bool g_failDraw = false;

template <typename Function>
Function Real(const char* name) {
#ifdef _WIN32
  void* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"gdiplus.dll"), name));
#else
  void* real = dlsym(RTLD_NEXT, name);
#endif
  return reinterpret_cast<Function>(real);
}

}  // namespace

extern "C" GpStatus KV_GDIP_CALL GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  typedef GpStatus(KV_GDIP_CALL * Call)(GpImage*, GpGraphics**);
  static const Call real = Real<Call>("GdipGetImageGraphicsContext");
  if (g_failContext) return OutOfMemory;
  return real(image, graphics);
}

extern "C" GpStatus KV_GDIP_CALL GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x,
                                                    INT y, INT width, INT height) {
  typedef GpStatus(KV_GDIP_CALL * Call)(GpGraphics*, GpImage*, INT, INT, INT, INT);
  static const Call real = Real<Call>("GdipDrawImageRectI");
  if (g_failDraw) return GenericError;
  return real(graphics, image, x, y, width, height);
}

namespace {

TEST(LoadImageFileFailures, NoGraphicsOrNoDrawingGivesNoRecord) {
  std::basic_string<WCHAR> path;
  for (const char* p = KV_TEST_DATA "grey.png"; *p; ++p) path += static_cast<WCHAR>(*p);
  CImageUtility utility;
  const struct {
    const char* name;
    bool failContext, failDraw, loads;
  } cases[] = {
      {"both work", false, false, true},
      {"no graphics context", true, false, false},
      {"drawing fails", false, true, false},
      {"both work again", false, false, true},
  };
  for (const auto& c : cases) {
    g_failContext = c.failContext;
    g_failDraw = c.failDraw;
    ImageRecord* image = utility.LoadImageFile(path.c_str());
    EXPECT_EQ(c.loads, image != nullptr) << c.name;
    if (image) utility.FreeImage(image);
  }
  g_failContext = false;
  g_failDraw = false;
}

}  // namespace
