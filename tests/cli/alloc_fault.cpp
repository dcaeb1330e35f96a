// Test builds only: telmora-cli with an allocator that refuses, so that a test can see what
// a verb says when memory runs out. TELMORA_FAIL_ALLOC_OVER=N refuses every allocation of
// more than N bytes; without it, allocation is as usual.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {

std::size_t Limit() {
  static const std::size_t limit = [] {
    char text[32];
    const DWORD n = GetEnvironmentVariableA("TELMORA_FAIL_ALLOC_OVER", text, sizeof text);
    if (n == 0 || n >= sizeof text) return std::size_t(-1);
    return std::size_t(std::strtoull(text, nullptr, 10));
  }();
  return limit;
}

void* Allocate(std::size_t size) {
  if (size > Limit()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
