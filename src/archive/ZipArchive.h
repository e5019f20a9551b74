#pragma once

#include "archive/ByteSource.h"
#include "archive/ZipSource.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One entry of an archive's central directory.
struct TZipEntry {
    QByteArray rawName; // as stored, "/" or "\" between folders
    QString name;       // rawName decoded (UTF-8 when it is valid UTF-8, else code page 437)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;

    bool IsEncrypted() const { return flags & 1; }
    bool IsDirectory() const { return rawName.endsWith('/') || rawName.endsWith('\\'); }
};

// What became of reading one entry.
enum class TEntryOutcome {
    Extracted,         // every byte decoded and the CRC-32 matches
    Encrypted,         // needs a password: skipped
    UnsupportedMethod, // a compression method other than stored, shrunk, imploded, deflated
    BadCrc,            // decoded, but the CRC-32 does not match
    Damaged,           // the data cannot be decoded or its size is not the stored one
    TooLarge,          // claims more output than its method can make of its data, or more
                       // than the free space on the target
    UnsafeName,        // the name would leave the target folder
    CannotCreate,      // its file or folder cannot be made (a link or a file in the way...)
    WriteFailed,       // writing its file failed
};

// The stored methods this reader decodes.
enum TZipMethod : uint16_t { Stored = 0, Shrunk = 1, Imploded = 6, Deflated = 8 };

// Reads a ZIP archive: its entry list and the decoded data of each entry. Stored and
// deflated entries go through minizip; shrunk and imploded ones through our own decoders.
class TZipArchive {
public:
    // nullptr when the source is not a readable ZIP archive.
    static std::unique_ptr<TZipArchive> Open(std::unique_ptr<TZipSource> source);
    static std::unique_ptr<TZipArchive> Open(const QString& path);
    ~TZipArchive();

    // The entries in stored order, as far as the directory could be read.
    const std::vector<TZipEntry>& Entries() const { return entries_; }
    // False when the directory broke off before its last entry.
    bool DirectoryComplete() const { return complete_; }

    // Decodes entry index and hands its bytes to sink. The sink sees at most the entry's
    // stored size; anything but Extracted means what it received must be thrown away.
    // When the sink refuses, the result is WriteFailed.
    TEntryOutcome Read(size_t index, const TByteSink& sink);

private:
    struct TMiniZip;
    TZipArchive() = default;
    TEntryOutcome ReadWithMiniZip(size_t index, const TByteSink& sink);
    TEntryOutcome ReadWithOwnDecoder(size_t index, const TByteSink& sink);
    bool FindData(size_t index, uint64_t& offset) const;

    std::unique_ptr<TZipSource> source_;
    std::unique_ptr<TMiniZip> zip_;
    std::vector<TZipEntry> entries_;
    std::vector<uint64_t> directoryPositions_; // minizip's position of each entry
    bool complete_ = false;
};

// Whether the entry can be decoded at all: Extracted when so, else why not (Encrypted,
// UnsupportedMethod, TooLarge).
TEntryOutcome CheckEntry(const TZipEntry& entry);

// Whether a size is believable for an entry: no method makes more output per input byte
// than its format allows (deflate at most about 1032 : 1).
bool SizeIsPlausible(const TZipEntry& entry);
