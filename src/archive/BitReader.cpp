/*
 * Moves bytes from a block of memory into a 64-bit store of bits.
 */
#include "archive/BitReader.h"

#include <cstring>

size_t TMemorySource::Read(uint8_t* buffer, size_t size) {
    const size_t n = size < left_ ? size : left_;
    if (n) std::memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    return n;
}

void TBitReader::Refill() {
    // Above 56 bits another whole byte would no longer fit in bits_.
    while (count_ <= 56) {
        if (bufferPos_ == bufferEnd_) {
            bufferPos_ = 0;
            bufferEnd_ = source_.Read(buffer_, sizeof buffer_);
            if (bufferEnd_ == 0) return;
        }
        bits_ |= uint64_t(buffer_[bufferPos_++]) << count_;
        count_ += 8;
    }
}
