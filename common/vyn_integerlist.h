#pragma once
// A growable list of 32-bit integers in append order, used for the keys of a sync step.

#include <cstdint>
#include <memory>

namespace adrelon::common {

class TVynIntegerList {
public:
    TVynIntegerList() = default;
    TVynIntegerList(const TVynIntegerList&) = delete;
    TVynIntegerList& operator=(const TVynIntegerList&) = delete;

    // Appends value and returns its index.
    int Add(int32_t value);
    // The element at index; 0 for an index outside 0..Count-1.
    int32_t Items(int index) const;
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // Count and capacity back to 0.
    void Clear();

private:
    void Grow();

    std::unique_ptr<int32_t[]> items_;
    int count_ = 0;
    int capacity_ = 0;
};

} // namespace adrelon::common
