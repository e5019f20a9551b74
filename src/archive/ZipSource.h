#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// The bytes of an archive, read at any offset: a file, or a block of memory.
class TZipSource {
public:
    virtual ~TZipSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to size bytes at offset; returns how many were read (0 at or past the end).
    virtual size_t ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;

    // Opens a file for reading; nullptr when it cannot be opened or is not a regular file.
    static std::unique_ptr<TZipSource> FromFile(const QString& path);
    // The memory must outlive the source.
    static std::unique_ptr<TZipSource> FromMemory(const void* data, size_t size);
};
