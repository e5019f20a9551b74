#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Where a decoder pulls its compressed bytes from: Read fills up to size bytes and returns
// how many it gave, 0 at the end of the data.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
};

// Where a decoder pushes what it decoded. Returning false stops the decoder at once.
using TByteSink = std::function<bool(const uint8_t* data, size_t size)>;

enum class TDecodeResult {
    Ok,        // exactly the expected number of bytes came out
    DataError, // the compressed data is damaged or ends too early
    Stopped,   // the sink refused more output
};

// A byte source over one block of memory.
class TMemorySource : public TByteSource {
public:
    TMemorySource(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    size_t Read(uint8_t* buffer, size_t size) override;

private:
    const uint8_t* data_;
    size_t left_;
};
