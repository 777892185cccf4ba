/*
 * Appends 32-bit integers to a heap array that Grow reallocates and copies when it is full, while
 * Items answers 0 for any index outside the filled range.
 */
#include "common/vyn_integerlist.h"

#include <algorithm>

namespace adrelon::common {

int TVynIntegerList::Add(int32_t value) {
    if (count_ == capacity_) Grow();
    items_[count_] = value;
    return count_++;
}

int32_t TVynIntegerList::Items(int index) const { return index >= 0 && index < count_ ? items_[index] : 0; }

void TVynIntegerList::Clear() {
    items_.reset();
    count_ = 0;
    capacity_ = 0;
}

void TVynIntegerList::Grow() {
    // From an empty list the capacity grows to 4, 8, 12, then by 16 to 28, 44, 60 and 76, and then
    // by a quarter, so 76 becomes 95.
    const int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
    auto grown = std::make_unique<int32_t[]>(static_cast<size_t>(capacity_ + delta));
    std::copy_n(items_.get(), count_, grown.get());
    items_ = std::move(grown);
    capacity_ += delta;
}

} // namespace adrelon::common
