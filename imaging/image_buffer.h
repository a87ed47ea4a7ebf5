// Aligned element blocks and fixed-size single-channel image buffers (frames of the capture engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Corvane {

// An owning block of `count` elements aligned to A bytes (16) or with the plain heap (0).
// Blocks own raw memory: they cannot be copied, only swapped.
template <typename T, unsigned A, int Unused = 0>
class CAlignedBlockMemory {
    static_assert(A == 0 || A == 16, "alignment is 16 or none");

public:
    CAlignedBlockMemory() = default;
    CAlignedBlockMemory(const CAlignedBlockMemory&) = delete;
    CAlignedBlockMemory& operator=(const CAlignedBlockMemory&) = delete;
    virtual ~CAlignedBlockMemory() { Release(); }

    // Exchanges the storage of two blocks (the value pool trades frame buffers this way).
    void Swap(CAlignedBlockMemory& other) noexcept
    {
        std::swap(count, other.count);
        std::swap(data, other.data);
    }

    // Releases any data, then allocates n elements, uncleared. On failure the block is empty.
    // Returns true when the block holds n elements.
    bool Resize(std::uint32_t n)
    {
        Release();
        if (n == 0) return true;
        data = Allocate(n);
        if (data) count = n;
        return data != nullptr;
    }

    void Release() noexcept
    {
        if (data) {
            if (A == 16)
                std::free(data);  // posix_memalign memory is released with free
            else
                ::operator delete(data, std::nothrow);
        }
        data = nullptr;
        count = 0;
    }

    std::uint32_t count = 0;
    T* data = nullptr;

protected:
    static T* Allocate(std::uint32_t n)
    {
        if (static_cast<std::size_t>(n) > SIZE_MAX / sizeof(T)) return nullptr;
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        if (A == 16) {
            void* p = nullptr;
            if (posix_memalign(&p, 16, bytes) != 0) return nullptr;
            return static_cast<T*>(p);
        }
        return static_cast<T*>(::operator new(bytes, std::nothrow));
    }
};

// A W x H single-channel image, row-major without gaps, zero-filled at construction.
// A failed allocation leaves data null (owners test the pointer); nothing is thrown.
template <typename T, unsigned W, unsigned H, unsigned C = 1>
class CImageBuffer : public CAlignedBlockMemory<T, 16, 0> {
    static_assert(C == 1, "single channel only");

public:
    static constexpr unsigned Width = W;
    static constexpr unsigned Height = H;

    CImageBuffer()
    {
        this->data = CAlignedBlockMemory<T, 16, 0>::Allocate(W * H);
        if (this->data) {
            this->count = W * H;
            std::memset(this->data, 0, sizeof(T) * W * H);
        }
    }

    void Swap(CImageBuffer& other) noexcept { CAlignedBlockMemory<T, 16, 0>::Swap(other); }

    T& at(unsigned x, unsigned y) { return this->data[y * W + x]; }
    const T& at(unsigned x, unsigned y) const { return this->data[y * W + x]; }
};

using CByteBlock = CAlignedBlockMemory<unsigned char, 0, 0>;
using CImage640x480 = CImageBuffer<unsigned char, 640, 480, 1>;
using CImage320x240 = CImageBuffer<unsigned char, 320, 240, 1>;
using CImage160x120 = CImageBuffer<unsigned char, 160, 120, 1>;
using CImage320x240u16 = CImageBuffer<unsigned short, 320, 240, 1>;
using CImage160x120u16 = CImageBuffer<unsigned short, 160, 120, 1>;
using CImage320x240s16 = CImageBuffer<short, 320, 240, 1>;

}  // namespace Corvane
