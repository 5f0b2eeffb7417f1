// A test buffer whose neighbouring memory faults when touched. In the win32 build an
// inaccessible page sits right after the last byte (or, with GuardSide::Before, right
// before the first); natively the buffer is a plain heap block, which AddressSanitizer
// watches on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

enum class GuardSide { After, Before };

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, uint8_t fill = 0, GuardSide side = GuardSide::After)
      : m_size(size) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    const size_t body = (size + page - 1) / page * page;
    m_mapped = body + page;
    m_base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, m_mapped, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    if (side == GuardSide::After) {
      VirtualProtect(m_base + body, page, PAGE_NOACCESS, &old);
      m_data = m_base + (body - size);
    } else {
      VirtualProtect(m_base, page, PAGE_NOACCESS, &old);
      m_data = m_base + page;
    }
#else
    (void)side;
    m_base = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    m_data = m_base;
#endif
    if (size) std::memset(m_data, fill, size);
  }
  ~GuardedBuffer() {
#ifdef _WIN32
    VirtualFree(m_base, 0, MEM_RELEASE);
#else
    std::free(m_base);
#endif
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  uint8_t& operator[](size_t i) { return m_data[i]; }

 private:
  size_t m_size;
  size_t m_mapped = 0;
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
};
