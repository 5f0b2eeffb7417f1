// CMediaType and the AM_MEDIA_TYPE helpers: deep copies, the pUnk reference, equality and
// partial matching as pins use them in negotiation.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/baseclasses/streams.h"
#include "video_types.h"

namespace {

// Stands in for the object behind pUnk and makes its reference count visible. It lives on the
// stack, so Release only counts down and deletes nothing; refs starts at 1 for the test's own
// hold.
class CountedUnknown : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  LONG refs = 1;
};

const VideoLayout kRgb32{&MEDIASUBTYPE_RGB32, 8, 4, false, false};

TEST(MediaTypeHelpers, CopyIsDeepAndHoldsTheUnknown) {
  CountedUnknown unk;
  CMediaType source = MakeVideoType(kRgb32);
  source.pUnk = &unk;
  // Setting pUnk directly takes no reference, so the one that source will later release is added
  // by hand. The count then runs 1, 2 here, 3 with the copy, 2 once it is freed, 3 with the
  // created type, 2 once that is deleted, and 1 after source lets go.
  unk.AddRef();

  // Left uninitialised on purpose of the contract: CopyMediaType has to overwrite its target
  // without freeing or reading what was there.
  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
  EXPECT_EQ(unk.refs, 3);
  ASSERT_EQ(copy.cbFormat, source.cbFormat);
  EXPECT_NE(copy.pbFormat, source.pbFormat);
  EXPECT_EQ(std::memcmp(copy.pbFormat, source.pbFormat, copy.cbFormat), 0);
  source.pbFormat[0] ^= 0xFF;
  EXPECT_NE(copy.pbFormat[0], source.pbFormat[0]) << "the copy has its own format block";

  FreeMediaType(copy);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pUnk, nullptr);
  EXPECT_EQ(unk.refs, 2);

  AM_MEDIA_TYPE* created = CreateMediaType(&source);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(unk.refs, 3);
  // The temporary CMediaType takes and drops its own reference within this statement, so the count
  // is back at 3 before the delete.
  EXPECT_TRUE(CMediaType(*created) == source);
  DeleteMediaType(created);
  EXPECT_EQ(unk.refs, 2);
  // Deleting a null type must be harmless.
  DeleteMediaType(nullptr);

  source.ResetFormatBuffer();
  // Releases pUnk while the count can still be checked. It also clears the pointer, as shown on
  // copy above, so the destructor of source finds nothing left to release.
  FreeMediaType(source);
  EXPECT_EQ(unk.refs, 1);
}

TEST(MediaTypeHelpers, CopyOfATypeWithoutFormatHasNone) {
  AM_MEDIA_TYPE source = {};
  source.majortype = MEDIATYPE_Video;
  source.cbFormat = 88;  // a length that no block backs
  AM_MEDIA_TYPE copy;
  ASSERT_EQ(CopyMediaType(&copy, &source), S_OK);
  // The stale 88 must not be carried over, or a reader of the copy would expect 88 bytes behind a
  // null pointer.
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(CopyMediaType(nullptr, &source), E_POINTER);
}

TEST(MediaType, CopiesAndAssignmentsOwnTheirFormat) {
  CMediaType a = MakeVideoType(kRgb32);
  CMediaType b(a);
  CMediaType c;
  c = a;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == c);
  EXPECT_NE(b.Format(), a.Format());
  EXPECT_NE(c.Format(), a.Format());
  // An assignment that freed its own block before copying would lose the format here.
  c = c;  // self-assignment keeps the block
  EXPECT_TRUE(c == a);
  EXPECT_EQ(*b.Type(), MEDIATYPE_Video);
  EXPECT_EQ(*b.Subtype(), MEDIASUBTYPE_RGB32);
  EXPECT_EQ(*b.FormatType(), FORMAT_VideoInfo);
  EXPECT_EQ(b.FormatLength(), sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(b.GetSampleSize(), 8u * 4 * 4);
}

TEST(MediaType, EqualityLooksAtTypesAndFormatBytes) {
  const CMediaType base = MakeVideoType(kRgb32);
  struct Case {
    const char* what;
    void (*change)(CMediaType&);
  };
  // Each row changes one property on a fresh copy, so a comparison that skips that property fails
  // in its own row. The length row grows the block and leaves the leading bytes as they were, so
  // the length itself must be compared.
  const Case cases[] = {
      {"major type", [](CMediaType& m) { m.SetType(&MEDIATYPE_Audio); }},
      {"subtype", [](CMediaType& m) { m.SetSubtype(&MEDIASUBTYPE_RGB24); }},
      {"format type", [](CMediaType& m) { m.SetFormatType(&FORMAT_VideoInfo2); }},
      {"a format byte", [](CMediaType& m) { m.Format()[20] ^= 1; }},
      {"format length", [](CMediaType& m) { m.ReallocFormatBuffer(m.FormatLength() + 4); }},
      {"no format", [](CMediaType& m) { m.ResetFormatBuffer(); }},
  };
  for (const Case& c : cases) {
    CMediaType changed(base);
    c.change(changed);
    EXPECT_FALSE(changed == base) << c.what;
    EXPECT_TRUE(changed != base) << c.what;
  }
  CMediaType same(base);
  same.SetSampleSize(1);  // not part of the identity of a type
  EXPECT_TRUE(same == base);
}

TEST(MediaType, PartialTypesMatchWhatTheySpecify) {
  const CMediaType full = MakeVideoType(kRgb32);
  // Builds a pattern in which GUID_NULL leaves a field open; it never sets a format block.
  auto partial = [](const GUID& major, const GUID& sub, const GUID& format) {
    CMediaType m;
    m.SetType(&major);
    m.SetSubtype(&sub);
    m.SetFormatType(&format);
    return m;
  };
  struct Case {
    const char* what;
    CMediaType pattern;
    bool matches;
  };
  // Naming a format type brings the format block into the comparison: the pattern with
  // FORMAT_VideoInfo but no block fails, although its format type is the same.
  const Case cases[] = {
      {"nothing specified", CMediaType(), true},
      {"major only", partial(MEDIATYPE_Video, GUID_NULL, GUID_NULL), true},
      {"other major", partial(MEDIATYPE_Audio, GUID_NULL, GUID_NULL), false},
      {"major and subtype", partial(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL), true},
      {"other subtype", partial(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, GUID_NULL), false},
      {"format type without its block", partial(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo), false},
      {"the full type", full, true},
  };
  for (const Case& c : cases) EXPECT_EQ(full.MatchesPartial(&c.pattern), c.matches ? TRUE : FALSE) << c.what;
  EXPECT_FALSE(full.IsPartiallySpecified());
  EXPECT_TRUE(CMediaType().IsPartiallySpecified());
  // Major type and format type are set, yet the type counts as partial: its subtype is GUID_NULL
  // and it has no format block.
  EXPECT_TRUE(partial(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo).IsPartiallySpecified());
}

TEST(MediaType, FormatBufferCalls) {
  CMediaType m;
  EXPECT_EQ(m.Format(), nullptr);
  BYTE block[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(m.SetFormat(block, sizeof(block)));
  EXPECT_EQ(m.FormatLength(), 6u);
  BYTE* grown = m.ReallocFormatBuffer(8);
  ASSERT_NE(grown, nullptr);
  // Only the first 6 of the 8 bytes are compared, as the two added ones have no defined content.
  EXPECT_EQ(std::memcmp(grown, block, 6), 0) << "a grown block keeps what it held";
  EXPECT_EQ(m.FormatLength(), 8u);
  // A length with no source bytes is refused.
  EXPECT_FALSE(m.SetFormat(nullptr, 4));
  m.InitMediaType();
  EXPECT_EQ(m.FormatLength(), 0u);
  EXPECT_FALSE(m.IsValid());
}

}  // namespace
