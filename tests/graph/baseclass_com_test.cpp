// The COM side of the base classes, through the test filter's module as a host loads it:
// class factory, aggregation, object lifetime and DllCanUnloadNow, interfaces and pins of
// an unconnected filter.
#include <gtest/gtest.h>

#include <cwchar>

#include "invert_filter.h"
#include "platform/com_ptr.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* CanUnloadFn)();

// Each test loads the module afresh and calls it through its exports, so the objects run the
// module's code and not the CInvertFilter linked into this program. Interface pointers must stay
// local to the test body: it ends before TearDown unloads the code behind their vtables.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_module = LoadLibraryW(L"test_invert.ax");
    ASSERT_NE(m_module, nullptr) << "test_invert.ax beside the test program";
    m_getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
    m_canUnload = reinterpret_cast<CanUnloadFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
    ASSERT_NE(m_getClassObject, nullptr);
    ASSERT_NE(m_canUnload, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that failed, when the module may never have been loaded.
    if (m_module) FreeLibrary(m_module);
    CoUninitialize();
  }
  // Uses EXPECT because the fatal ASSERT macros need a function returning void; on failure the
  // caller gets an empty pointer.
  ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(m_getClassObject(CLSID_TestInvert, IID_IClassFactory, factory.OutVoid()), S_OK);
    return factory;
  }

  HMODULE m_module = nullptr;
  GetClassObjectFn m_getClassObject = nullptr;
  CanUnloadFn m_canUnload = nullptr;
};

// An outer object that aggregates the filter and counts the calls delegated to it.
class Outer : public IUnknown {
 public:
  // Only IUnknown is answered here, which makes this object the identity of the aggregate. Other
  // interfaces are looked up on the inner unknown, which must not send the query back here, or the
  // two would recurse.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  // Plain counting is enough on the test's single thread, and reaching zero deletes nothing
  // because the object lives on the stack.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  // The initial 1 stands for the test itself, so a balanced test ends at 1 again.
  LONG refs = 1;
  int queries = 0;
  IUnknown* inner = nullptr;  // the filter's non-delegating unknown
};

TEST_F(Module, ClassObjectRefusesUnknownClassesAndInterfaces) {
  ComPtr<IUnknown> object;
  EXPECT_EQ(m_getClassObject(GUID_NULL, IID_IClassFactory, object.OutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(m_getClassObject(CLSID_TestInvert, IID_IBaseFilter, object.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(m_getClassObject(CLSID_TestInvert, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(Module, FactoryCreatesTheFilterWithItsInterfaces) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestInvert));

  const IID found[] = {IID_IUnknown, IID_IBaseFilter, IID_IMediaFilter, IID_IPersist,
                       IID_IAMovieSetup};
  for (const IID& iid : found) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(filter->QueryInterface(iid, p.OutVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  // IMemInputPin belongs to an input pin, so the filter itself must refuse it.
  EXPECT_EQ(filter->QueryInterface(IID_IMemInputPin, none.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);

  // Identity: every interface leads to one IUnknown.
  ComPtr<IUnknown> a, b;
  ComPtr<IMediaFilter> media = filter.As<IMediaFilter>(IID_IMediaFilter);
  filter->QueryInterface(IID_IUnknown, a.OutVoid());
  media->QueryInterface(IID_IUnknown, b.OutVoid());
  EXPECT_EQ(a.Get(), b.Get());
}

TEST_F(Module, AggregatedFilterDelegatesToItsOuterObject) {
  Outer outer;
  ComPtr<IClassFactory> factory = Factory();
  ComPtr<IUnknown> refused;
  // While aggregating, a creator may ask only for IUnknown: that is the one request that returns
  // the non-delegating unknown, without which the outer object could not control the inner one's
  // lifetime.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, refused.OutVoid()),
            CLASS_E_NOAGGREGATION);

  // The reference kept in outer.inner counts on the inner object alone, so outer.refs is still 1
  // after this call.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_NE(outer.inner, static_cast<IUnknown*>(&outer));

  // The inner unknown hands out the filter's interfaces ...
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  // ... whose reference counting and QueryInterface belong to the outer object.
  const LONG refsWithFilter = outer.refs;
  EXPECT_EQ(refsWithFilter, 2) << "QueryInterface on the inner unknown adds to the outer count";
  filter->AddRef();
  EXPECT_EQ(outer.refs, refsWithFilter + 1);
  filter->Release();
  const int queries = outer.queries;
  IUnknown* identity = nullptr;
  // The query goes to Outer, which returns itself and counts one more reference (2 to 3); the
  // release below takes it back to 2.
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  EXPECT_EQ(outer.queries, queries + 1);
  identity->Release();
  IPersist* persist = nullptr;
  // Outer does not know IPersist and forwards to the inner unknown, whose answer again adds its
  // reference to the outer count.
  EXPECT_EQ(filter->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK)
      << "through the outer object back to the inner one";
  if (persist) persist->Release();
  filter->Release();
  EXPECT_EQ(outer.refs, 1);

  // Without the factory, the aggregated filter is the only object left that can keep the module
  // loaded.
  factory.Reset();
  EXPECT_EQ(m_canUnload(), S_FALSE);
  // This was the inner object's own last reference, so the count reaches 0 and the filter is
  // destroyed.
  EXPECT_EQ(outer.inner->Release(), 0u);
  outer.inner = nullptr;
  EXPECT_EQ(m_canUnload(), S_OK);
}

TEST_F(Module, CanUnloadOnlyWithoutObjectsOrLocks) {
  EXPECT_EQ(m_canUnload(), S_OK);
  {
    ComPtr<IClassFactory> factory = Factory();
    EXPECT_EQ(m_canUnload(), S_FALSE) << "a class factory is an object of the module";
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    factory.Reset();
    filter.Reset();
    EXPECT_EQ(m_canUnload(), S_FALSE) << "the enumerator still holds the filter";
    pins.Reset();
    EXPECT_EQ(m_canUnload(), S_OK) << "the last release frees the filter and its pins";
  }
  {
    ComPtr<IClassFactory> factory = Factory();
    // The lock is counted for the module and not for the factory that took it, so it outlives this
    // factory and a different one can undo it.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(m_canUnload(), S_FALSE) << "a server lock keeps the module";
    // The temporary factory dies at the end of this statement and so does not count in the check
    // that follows.
    Factory()->LockServer(FALSE);
    EXPECT_EQ(m_canUnload(), S_OK);
  }
}

TEST_F(Module, UnconnectedFilterHasTwoNamedPinsAndNoTypes) {
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(Factory()->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);

  struct Expected {
    const wchar_t* name;
    PIN_DIRECTION dir;
  };
  const Expected expected[] = {{L"Input", PINDIR_INPUT}, {L"Output", PINDIR_OUTPUT}};
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
  IPin* got[3] = {};
  ULONG fetched = 0;
  // Asking for three pins where two exist gives S_FALSE with the two that were found, and got[2]
  // stays null.
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) {
    ComPtr<IPin> pin(got[i]);
    PIN_INFO info = {};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, expected[i].name);
    EXPECT_EQ(info.dir, expected[i].dir);
    EXPECT_EQ(info.pFilter, filter.Get());
    // QueryPinInfo adds a reference to the filter it reports, which the caller must release or the
    // filter would never be freed.
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, expected[i].name);
    // The id string is allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(id);
    ComPtr<IPin> found;
    EXPECT_EQ(filter->FindPin(expected[i].name, found.Out()), S_OK);
    EXPECT_EQ(found.Get(), pin.Get());
    ComPtr<IPin> peer;
    EXPECT_EQ(pin->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(pin->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    // No types of its own on either pin.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    // The fetched count may be null only because a single item is requested.
    EXPECT_EQ(types->Next(1, &first, nullptr), S_FALSE);
    EXPECT_EQ(first, nullptr);
  }
  ComPtr<IPin> missing;
  // "In" is the start of "Input", so this shows that the whole name has to match.
  EXPECT_EQ(filter->FindPin(L"In", missing.Out()), VFW_E_NOT_FOUND);

  // Enumerator bookkeeping: Reset, Skip past the end, Clone keeps the position.
  EXPECT_EQ(pins->Reset(), S_OK);
  // From position 0 this moves to 1; the clone starts there too, so its next pin is the output.
  EXPECT_EQ(pins->Skip(1), S_OK);
  ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(clone.Out()), S_OK);
  IPin* second = nullptr;
  ASSERT_EQ(clone->Next(1, &second, nullptr), S_OK);
  PIN_DIRECTION dir;
  second->QueryDirection(&dir);
  EXPECT_EQ(dir, PINDIR_OUTPUT);
  second->Release();
  // Reading from the clone did not move the original, which is still at 1 with one pin left, so
  // skipping five runs past the end.
  EXPECT_EQ(pins->Skip(5), S_FALSE);

  FILTER_STATE state;
  EXPECT_EQ(filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  // Joining with a null graph still stores the name, and the info below then carries no graph
  // reference to release.
  EXPECT_EQ(filter->JoinFilterGraph(nullptr, L"Named"), S_OK);
  FILTER_INFO info = {};
  EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Named");
  EXPECT_EQ(info.pGraph, nullptr);
}

// Needs no module: the filter is built directly from the class linked into this program.
TEST(InPlaceFilter, RefusesEveryMediaTypePosition) {
  HRESULT hr = S_OK;
  CInvertFilter* filter = new CInvertFilter(nullptr, &hr);
  // Takes the single reference that the release at the end gives back; that release destroys the
  // filter, so there is no delete.
  filter->NonDelegatingAddRef();
  CMediaType mt;
  // Covers a negative position, the first two, and one far past any plausible list.
  for (int position : {-1, 0, 1, 7}) EXPECT_EQ(filter->GetMediaType(position, &mt), E_UNEXPECTED);
  filter->NonDelegatingRelease();
}

}  // namespace
