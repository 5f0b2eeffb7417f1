// Fuzzes a saved record's body as a hostile graph file would hand it over: the body in a
// heap block of exactly its size, so AddressSanitizer reports a byte read past it. A body
// that parses must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "persisted_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<BYTE[]> body(new BYTE[size ? size : 1]);
  if (size) std::memcpy(body.get(), data, size);
  PersistedState state;
  if (ParseRecordBody(body.get(), size, &state) != S_OK) return 0;
  std::vector<BYTE> record;
  if (!WriteRecord(state, &record) || record.size() != size + kRecordHeaderBytes ||
      std::memcmp(record.data() + kRecordHeaderBytes, data, size) != 0)
    std::abort();
  return 0;
}
