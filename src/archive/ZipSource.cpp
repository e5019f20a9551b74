/*
 * Gives random access to an archive's bytes, from an open file or from a block of memory. The two
 * factories choose the implementation, and callers see only TZipSource. Reads carry their own
 * offset and keep no position, and a count below the one asked for is the only sign of the end or
 * of an error.
 */
#include "archive/ZipSource.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TFileSource : public TZipSource {
public:
    TFileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~TFileSource() override { ::close(fd_); }
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) const override {
        size_t done = 0;
        while (done < size && offset + done < size_) {
            // pread may deliver less than asked, so the loop goes on until the request is filled;
            // a signal merely repeats the call.
            const ssize_t n =
                ::pread(fd_, static_cast<char*>(buffer) + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        return done;
    }

private:
    int fd_;
    uint64_t size_;
};

class TMemorySourceAt : public TZipSource {
public:
    TMemorySourceAt(const void* data, size_t size)
        : data_(static_cast<const char*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t size) const override {
        if (offset >= size_ || size == 0) return 0;
        // The test above keeps the subtraction from wrapping. With 10 bytes, offset 8 and 5
        // wanted, 2 are copied.
        const size_t n = size < size_ - offset ? size : size_t(size_ - offset);
        std::memcpy(buffer, data_ + offset, n);
        return n;
    }

private:
    const char* data_;
    size_t size_;
};

} // namespace

std::unique_ptr<TZipSource> TZipSource::FromFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Checks the opened descriptor, not the path, so the answer concerns the very file that will
    // be read. From the return below, TFileSource owns the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TFileSource>(fd, uint64_t(st.st_size));
}

std::unique_ptr<TZipSource> TZipSource::FromMemory(const void* data, size_t size) {
    return std::make_unique<TMemorySourceAt>(data, size);
}
