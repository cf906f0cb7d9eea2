// The exit trap of trap.h. Linked with
//   -Wl,--wrap=exit,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=fopen,--wrap=fclose
// and it replaces the global operator new and delete (so that blocks made
// inside the C++ runtime for engine strings and vectors are seen too).
#include "fuzz/script/trap.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>

extern "C" {
// With --wrap=NAME the linker sends calls to NAME to __wrap_NAME, and __real_NAME reaches the
// original function.
[[noreturn]] void __real_exit(int status);
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);
void __real_free(void* p);
FILE* __real_fopen(const char* path, const char* mode);
int __real_fclose(FILE* f);
}

namespace {

// The records' own memory comes straight from the allocator, so keeping them
// never re-enters the wraps.
template <class T>
struct RawAllocator {
    using value_type = T;
    RawAllocator() = default;
    template <class U>
    RawAllocator(const RawAllocator<U>&) {}
    // Ends the process when memory runs out, so a container insert inside a wrap cannot throw
    // through engine code.
    T* allocate(size_t n) {
        void* p = __real_malloc(n * sizeof(T));
        if (!p) std::abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { __real_free(p); }
    // The allocator holds no state, so memory taken through one copy can be given back through
    // another.
    bool operator==(const RawAllocator&) const { return true; }
};

// Blocks are keyed by address and hold the size asked for; live is the sum of those sizes and must
// change together with the map.
struct Records {
    std::unordered_map<void*, size_t, std::hash<void*>, std::equal_to<void*>,
                       RawAllocator<std::pair<void* const, size_t>>>
        blocks;
    std::unordered_set<FILE*, std::hash<FILE*>, std::equal_to<FILE*>, RawAllocator<FILE*>> files;
    size_t live = 0;
};

// Made on first use and never destroyed: frees can come during static
// destruction.
Records& records() {
    // Placement new on raw memory keeps this allocation out of the replaced operator new, which
    // could call records() again while the static is still being made.
    static Records* r = new (__real_malloc(sizeof(Records))) Records;
    return *r;
}

bool armed = false;     // exit() jumps back
bool tracking = false;  // blocks and files are recorded
std::jmp_buf landing;

void note(void* p, size_t n) {
    if (!tracking || !p) return;
    Records& r = records();
    r.blocks[p] = n;
    r.live += n;
}

// Blocks without a record are ignored, so the body may free memory made before it started. It
// works with tracking off too: a block freed between the jump and release() loses its record and
// is not freed twice.
void forget(void* p) {
    if (!p) return;
    Records& r = records();
    if (r.blocks.empty()) return;
    auto it = r.blocks.find(p);
    if (it == r.blocks.end()) return;
    r.live -= it->second;
    r.blocks.erase(it);
}

// Example: with 250 MiB live, a 6 MiB request reaches exactly 256 and passes, while 8 MiB is
// refused. Testing the block limit first keeps n small enough that the sum cannot wrap.
bool refused(size_t n) {
    return tracking && (n > trap::kMaxBlock || records().live + n > trap::kMaxLive);
}

// Shared by the unaligned operator new forms. It does not ask refused(), but its bytes count
// toward the live total that later malloc calls are measured against.
void* take(size_t n) {
    // malloc(0) may return null, which operator new would take for failure, so an empty request
    // becomes one byte.
    void* p = __real_malloc(n ? n : 1);
    note(p, n);
    return p;
}

void* take_aligned(size_t n, std::align_val_t a) {
    void* p = nullptr;
    // posix_memalign wants at least pointer alignment, so with 8-byte pointers a request for 4 is
    // raised to 8.
    if (posix_memalign(&p, size_t(a) < sizeof(void*) ? sizeof(void*) : size_t(a), n ? n : 1) != 0) p = nullptr;
    note(p, n);
    return p;
}

// Serves every delete form, since memory from both malloc and posix_memalign goes back through
// free.
void give(void* p) {
    forget(p);
    __real_free(p);
}

}  // namespace

extern "C" {

void __wrap_exit(int status) {
    if (armed) {
        // Both flags drop before the jump, so a later exit() really ends the process instead of
        // jumping to a stale landing. The records stay for release().
        armed = false;
        tracking = false;
        std::longjmp(landing, 1);
    }
    __real_exit(status);
}

void* __wrap_malloc(size_t n) {
    if (refused(n)) return nullptr;
    void* p = __real_malloc(n);
    note(p, n);
    return p;
}

void* __wrap_calloc(size_t n, size_t size) {
    // Without this test a product such as 2^63 * 2 would wrap to 0 in 64 bits and slip past the
    // limits.
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    if (refused(n * size)) return nullptr;
    void* p = __real_calloc(n, size);
    note(p, n * size);
    return p;
}

void* __wrap_realloc(void* p, size_t n) {
    // A refusal leaves p valid and recorded, as realloc promises on failure. The old block still
    // counts as live here, so growing needs room for both sizes.
    if (refused(n)) return nullptr;
    void* q = __real_realloc(p, n);
    // When a non-zero resize fails the old block lives on and keeps its record. The old record
    // goes before the new one is made, because q may equal p.
    if (q || n == 0) forget(p);
    note(q, n);
    return q;
}

void __wrap_free(void* p) { give(p); }

FILE* __wrap_fopen(const char* path, const char* mode) {
    FILE* f = __real_fopen(path, mode);
    if (f && tracking) records().files.insert(f);
    return f;
}

int __wrap_fclose(FILE* f) {
    // Erasing a stream that was never recorded does nothing, so files opened before the body can
    // be closed in it.
    records().files.erase(f);
    return __real_fclose(f);
}

}  // extern "C"

void* operator new(size_t n) {
    void* p = take(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new(size_t n, std::align_val_t a) {
    void* p = take_aligned(n, a);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take_aligned(n, a); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take_aligned(n, a); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }

namespace trap {

// Starting a run only forgets the old records and frees nothing, so release() has to come after a
// false return and before the next call.
bool guarded(void (*body)(void*), void* arg) {
    Records& r = records();
    r.blocks.clear();
    r.files.clear();
    r.live = 0;
    // Jumping out of the body skips its destructors; nothing of the body
    // runs again after the jump, and the body's leftovers are released by
    // their records, not by those destructors.
    if (setjmp(landing) != 0) return false;
    // Armed only once setjmp has filled landing; an exit() before that would have nowhere to jump.
    armed = true;
    tracking = true;
    body(arg);
    armed = false;
    tracking = false;
    return true;
}

void release() {
    tracking = false;
    Records& r = records();
    // The real fclose is called because the wrap would erase from the set while this loop walks
    // it; the same holds for free and the block map below.
    for (FILE* f : r.files) __real_fclose(f);
    r.files.clear();
    for (auto& [p, n] : r.blocks) __real_free(p);
    r.blocks.clear();
    r.live = 0;
}

}  // namespace trap
