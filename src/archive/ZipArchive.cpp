/*
 * Lists a ZIP archive's directory through minizip and decodes single entries into a sink, with
 * every byte coming from one TZipSource. Open() installs callbacks that give minizip a cursor over
 * that source, then walks the directory once, filling two lists that share an index: the entries
 * and their directory positions. Read() first rejects an entry by its header fields alone, then
 * lets minizip decode it or finds the compressed bytes itself and runs Unshrink or Explode over
 * them. Both routes compare the output's length and CRC-32 with the directory's values. Reads
 * share minizip's current-file state, so one must end before the next begins.
 */
#include "archive/ZipArchive.h"

#include "archive/Explode.h"
#include "archive/Unshrink.h"

#include <QStringDecoder>

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// minizip reads the archive through these callbacks, so that files and memory are read the
// same way and the archive is opened once.
struct TCursor {
    const TZipSource* source;
    uint64_t pos = 0;
};

// The opaque pointer is the TZipSource that Open() put into the function table; the file name is
// ignored. minizip holds the returned cursor until it hands it to CloseStream, which deletes it.
voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int mode) {
    if (mode & ZLIB_FILEFUNC_MODE_WRITE) return nullptr;
    return new TCursor{static_cast<const TZipSource*>(opaque)};
}

// A short count is how the end of the source or a read failure shows; the cursor moves only by
// what was really read.
uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* cursor = static_cast<TCursor*>(stream);
    const size_t n = cursor->source->ReadAt(cursor->pos, buffer, size_t(size));
    cursor->pos += n;
    return uLong(n);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) {
    return static_cast<TCursor*>(stream)->pos;
}

// The offset is unsigned, so a seek goes forward from its base. A failed seek leaves the position
// as it was, and one past the end succeeds: the next read then returns 0 bytes.
long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* cursor = static_cast<TCursor*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = cursor->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = cursor->source->Size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    if (offset > UINT64_MAX - base) return -1;
    cursor->pos = base + offset;
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf stream) {
    delete static_cast<TCursor*>(stream);
    return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf) {
    return 0;
}

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Built from single bytes, so neither alignment nor the host's byte order matters. The bytes 50 4b
// 05 06 give 0x4b50 and 0x0605, hence 0x06054b50. The upper half is widened before the shift,
// because a promoted int would overflow from 0x8000 up.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16;
}
uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

// The upper half of code page 437, in which ZIP programs wrote names before UTF-8.
const char16_t kCp437[128] = {
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',     u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä',
    u'Å', u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û',     u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥',
    u'₧', u'ƒ', u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ',     u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼',
    u'¡', u'«', u'»', u'░', u'▒', u'▓', u'│', u'┤',     u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗',
    u'╝', u'╜', u'╛', u'┐', u'└', u'┴', u'┬', u'├',     u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩',
    u'╦', u'╠', u'═', u'╬', u'╧', u'╨', u'╤', u'╥',     u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘',
    u'┌', u'█', u'▄', u'▌', u'▐', u'▀', u'α', u'ß',     u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ',
    u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩', u'≡',     u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈',
    u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00a0'};

// Names flagged as UTF-8, and names that are valid UTF-8 (what most programs write today),
// are read as UTF-8; anything else as code page 437.
QString DecodeName(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() tells something only after
    // this line.
    const QString name = utf8(raw);
    if (!utf8.hasError()) return name;
    QString decoded;
    decoded.reserve(raw.size());
    for (const char c : raw) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for ASCII. As
        // unsigned, 0x81 becomes index 1 of the table, which is ü.
        const auto byte = static_cast<unsigned char>(c);
        decoded.append(byte < 0x80 ? QChar(byte) : QChar(kCp437[byte - 0x80]));
    }
    return decoded;
}

// The compressed bytes of one entry, read from the archive in blocks.
class TRangeSource : public TByteSource {
public:
    TRangeSource(const TZipSource& source, uint64_t offset, uint64_t size)
        : source_(source), offset_(offset), left_(size) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        // Clamping to what is left keeps a decoder from running on into the next entry's header;
        // at the end of the range it gets 0 bytes.
        if (size > left_) size = size_t(left_);
        const size_t n = source_.ReadAt(offset_, buffer, size);
        offset_ += n;
        left_ -= n;
        return n;
    }

private:
    const TZipSource& source_;
    uint64_t offset_;
    uint64_t left_;
};

// Counts and checksums what passes to the real sink.
struct TCheckedSink {
    // Held by reference, so the caller's sink must outlive this object.
    const TByteSink& sink;
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);

    bool Pass(const uint8_t* data, size_t size) {
        total += size;
        // crc32_z takes a size_t length, where crc32 would narrow it to unsigned int.
        crc = crc32_z(crc, data, size);
        return sink(data, size);
    }
};

// Where the bytes before the archive end (a self-extracting stub, say): the directory's
// stored offsets count from there. False when there is no end-of-directory record.
bool FindArchiveStart(const TZipSource& source, uint64_t& start) {
    const uint64_t size = source.Size();
    // The end record has 22 fixed bytes and a comment of at most 65535, so it must begin within
    // the last 65557 bytes.
    const size_t tailSize = size_t(std::min<uint64_t>(size, 22 + 0xffff));
    std::vector<uint8_t> tail(tailSize);
    if (tailSize < 22 || source.ReadAt(size - tailSize, tail.data(), tailSize) != tailSize)
        return false;
    // Runs from the last position where 22 bytes still fit down to 0, so the record nearest the
    // end wins. With a tail of exactly 22 bytes the body runs once, for i = 0.
    for (size_t i = tailSize - 22 + 1; i-- > 0;) {
        const uint8_t* p = tail.data() + i;
        if (Le32(p) != 0x06054b50) continue;
        const uint64_t endPos = size - tailSize + i;
        uint64_t directorySize = Le32(p + 12);
        uint64_t directoryOffset = Le32(p + 16);
        uint64_t recordPos = endPos;
        uint8_t locator[20];
        if (endPos >= 20 && source.ReadAt(endPos - 20, locator, 20) == 20 &&
            Le32(locator) == 0x07064b50) {
            // ZIP64: the sizes live in a larger record the locator points to.
            uint8_t record[56];
            const uint64_t zip64Pos = Le64(locator + 8);
            if (source.ReadAt(zip64Pos, record, 56) == 56 && Le32(record) == 0x06064b50) {
                directorySize = Le64(record + 40);
                directoryOffset = Le64(record + 48);
                // In a ZIP64 archive the directory is followed by this record and not by the
                // classic one, so distances are measured from here.
                recordPos = zip64Pos;
            }
        }
        // Compared in two steps so that neither subtraction can wrap below zero.
        if (directoryOffset > recordPos || directorySize > recordPos - directoryOffset)
            return false;
        // The directory ends where the record begins, so whatever its stored offset and size don't
        // account for lies in front of the archive. With the record at 6300, a stored offset of
        // 5000 and a size of 300, the archive starts at 1000.
        start = recordPos - directoryOffset - directorySize;
        return true;
    }
    return false;
}

constexpr size_t kReadBlock = 65536;

} // namespace

struct TZipArchive::TMiniZip {
    unzFile file = nullptr;
    ~TMiniZip() {
        if (file) unzClose(file);
    }
};

// Defined here because unique_ptr needs the complete TMiniZip to delete it. Members go in reverse
// order of declaration, so minizip closes while the source still exists.
TZipArchive::~TZipArchive() = default;

std::unique_ptr<TZipArchive> TZipArchive::Open(const QString& path) {
    auto source = TZipSource::FromFile(path);
    if (!source) return nullptr;
    return Open(std::move(source));
}

std::unique_ptr<TZipArchive> TZipArchive::Open(std::unique_ptr<TZipSource> source) {
    if (!source) return nullptr;
    std::unique_ptr<TZipArchive> archive(new TZipArchive);
    archive->source_ = std::move(source);
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = ReadStream;
    functions.zwrite_file = WriteStream;
    functions.ztell64_file = TellStream;
    functions.zseek64_file = SeekStream;
    functions.zclose_file = CloseStream;
    functions.zerror_file = StreamError;
    functions.opaque = const_cast<TZipSource*>(archive->source_.get());
    archive->zip_ = std::make_unique<TMiniZip>();
    // The first argument stands where a path would; OpenStream doesn't look at it.
    archive->zip_->file = unzOpen2_64(archive->source_.get(), &functions);
    if (!archive->zip_->file) return nullptr;

    unzFile file = archive->zip_->file;
    int status = unzGoToFirstFile(file);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        // This first call only yields the name's length; the second fills a buffer of exactly that
        // size. A failure in this loop returns the entries gathered so far, with complete_ still
        // false.
        if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return archive;
        TZipEntry entry;
        entry.rawName.resize(qsizetype(info.size_filename));
        if (unzGetCurrentFileInfo64(file, &info, entry.rawName.data(), uLong(entry.rawName.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            return archive;
        entry.name = DecodeName(entry.rawName);
        entry.method = uint16_t(info.compression_method);
        entry.flags = uint16_t(info.flag);
        entry.crc = uint32_t(info.crc);
        entry.compressedSize = info.compressed_size;
        entry.size = info.uncompressed_size;
        unz64_file_pos position;
        if (unzGetFilePos64(file, &position) != UNZ_OK) return archive;
        // Both lists grow together, and only once every query for the entry has succeeded, so one
        // index fits both.
        archive->entries_.push_back(std::move(entry));
        archive->directoryPositions_.push_back(position.pos_in_zip_directory);
        status = unzGoToNextFile(file);
    }
    archive->complete_ = status == UNZ_END_OF_LIST_OF_FILE;
    return archive;
}

// The ratios are the formats' limits rounded up: 7937 bytes from 9 bits is about 7055 to 1, 321
// from 17 bits about 151, and 258 from 2 bits 1032.
bool SizeIsPlausible(const TZipEntry& entry) {
    uint64_t maxRatio;
    switch (entry.method) {
    case Stored:
        return entry.size <= entry.compressedSize;
    case Shrunk:
        maxRatio = 7100; // a 9-bit code stands for at most 7937 bytes
        break;
    case Imploded:
        maxRatio = 160; // a 17-bit match makes at most 321 bytes
        break;
    case Deflated:
        maxRatio = 1040; // 258 bytes from a match coded in two bits
        break;
    default:
        return true;
    }
    constexpr uint64_t kAlwaysBelievable = 1 << 20;
    // Dividing the size avoids the overflow that multiplying compressedSize could bring. A
    // deflated entry claiming 10485760 bytes needs at least 10082 compressed ones; claims up to 1
    // MiB pass whatever the ratio.
    return entry.size <= kAlwaysBelievable || entry.size / maxRatio <= entry.compressedSize;
}

// Extracted here only means that decoding may be tried. Encryption is tested first, so an
// encrypted entry with an unknown method is reported as Encrypted.
TEntryOutcome CheckEntry(const TZipEntry& entry) {
    if (entry.IsEncrypted()) return TEntryOutcome::Encrypted;
    if (entry.method != Stored && entry.method != Shrunk && entry.method != Imploded &&
        entry.method != Deflated)
        return TEntryOutcome::UnsupportedMethod;
    return SizeIsPlausible(entry) ? TEntryOutcome::Extracted : TEntryOutcome::TooLarge;
}

TEntryOutcome TZipArchive::Read(size_t index, const TByteSink& sink) {
    if (index >= entries_.size()) return TEntryOutcome::Damaged;
    const TZipEntry& entry = entries_[index];
    const TEntryOutcome check = CheckEntry(entry);
    if (check != TEntryOutcome::Extracted) return check;
    if (entry.method == Stored || entry.method == Deflated) return ReadWithMiniZip(index, sink);
    // CheckEntry let only four methods through, so what remains is Shrunk or Imploded.
    return ReadWithOwnDecoder(index, sink);
}

TEntryOutcome TZipArchive::ReadWithMiniZip(size_t index, const TByteSink& sink) {
    const TZipEntry& entry = entries_[index];
    unzFile file = zip_->file;
    const unz64_file_pos position{directoryPositions_[index], index};
    if (unzGoToFilePos64(file, &position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
        return TEntryOutcome::Damaged;
    std::vector<uint8_t> buffer(kReadBlock);
    uint64_t total = 0;
    TEntryOutcome outcome = TEntryOutcome::Extracted;
    for (;;) {
        const int n = unzReadCurrentFile(file, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            outcome = TEntryOutcome::Damaged;
            break;
        }
        if (n == 0) break;
        total += uint64_t(n);
        // Tested before the sink is called, so the sink never gets more than the entry's stored
        // size.
        if (total > entry.size) {
            outcome = TEntryOutcome::Damaged; // more data than the entry claims
            break;
        }
        if (!sink(buffer.data(), size_t(n))) {
            outcome = TEntryOutcome::WriteFailed;
            break;
        }
    }
    // minizip checks the CRC-32 when every byte of the stored size was read.
    const int closed = unzCloseCurrentFile(file);
    // The file is closed on every way out of the loop, but a failure found inside it outranks the
    // result of closing. The length comes next, since minizip compares the CRC only after a full
    // read.
    if (outcome != TEntryOutcome::Extracted) return outcome;
    if (total != entry.size) return TEntryOutcome::Damaged;
    return closed == UNZ_OK ? TEntryOutcome::Extracted : TEntryOutcome::BadCrc;
}

// Finds where the entry's compressed bytes begin, by way of its directory record and then its
// local header. offset is meaningful only when the result is true.
bool TZipArchive::FindData(size_t index, uint64_t& offset) const {
    uint64_t start;
    if (!FindArchiveStart(*source_, start)) return false;
    uint8_t header[46];
    // minizip's directory positions don't count the bytes in front of the archive, so start has to
    // be added.
    const uint64_t recordPos = start + directoryPositions_[index];
    if (source_->ReadAt(recordPos, header, 46) != 46 || Le32(header) != 0x02014b50) return false;
    const uint16_t nameLength = Le16(header + 28);
    const uint16_t extraLength = Le16(header + 30);
    uint64_t localOffset = Le32(header + 42);
    if (localOffset == 0xffffffff) {
        // ZIP64: the real offset is in the extra field, after the sizes that overflowed.
        if (extraLength == 0) return false;
        std::vector<uint8_t> extra(extraLength);
        if (source_->ReadAt(recordPos + 46 + nameLength, extra.data(), extraLength) != extraLength)
            return false;
        bool found = false;
        for (size_t p = 0; p + 4 <= extra.size() && !found;) {
            const uint16_t id = Le16(&extra[p]);
            const uint16_t length = Le16(&extra[p + 2]);
            if (p + 4 + length > extra.size()) break;
            if (id == 1) {
                size_t field = p + 4;
                // The ZIP64 field holds only the values that overflowed, in the order size,
                // compressed size, offset. If just the size overflowed, the offset sits 8 bytes
                // in; if both did, 16.
                if (Le32(header + 24) == 0xffffffff) field += 8;
                if (Le32(header + 20) == 0xffffffff) field += 8;
                if (field + 8 > p + 4 + length) return false;
                localOffset = Le64(&extra[field]);
                found = true;
            }
            p += 4 + length;
        }
        if (!found) return false;
    }
    uint8_t local[30];
    // Keeps start + localOffset + 30 from wrapping round to a small position that would look
    // valid.
    if (localOffset > UINT64_MAX - start - 30) return false;
    const uint64_t localPos = start + localOffset;
    if (source_->ReadAt(localPos, local, 30) != 30 || Le32(local) != 0x04034b50) return false;
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data's start must come from these.
    offset = localPos + 30 + Le16(local + 26) + Le16(local + 28);
    const uint64_t size = source_->Size();
    return offset <= size && entries_[index].compressedSize <= size - offset;
}

TEntryOutcome TZipArchive::ReadWithOwnDecoder(size_t index, const TByteSink& sink) {
    const TZipEntry& entry = entries_[index];
    uint64_t offset;
    if (!FindData(index, offset)) return TEntryOutcome::Damaged;
    TRangeSource input(*source_, offset, entry.compressedSize);
    TCheckedSink checked{sink};
    const TByteSink pass = [&](const uint8_t* data, size_t size) {
        return checked.Pass(data, size);
    };
    TDecodeResult result;
    // For imploded entries, flag bit 1 tells the window size and bit 2 whether literals have a
    // tree of their own.
    if (entry.method == Shrunk)
        result = Unshrink(input, entry.size, pass);
    else
        result = Explode(input, entry.size, entry.flags & 2, entry.flags & 4, pass);
    // Stopped is looked at first, because a refusing sink also leaves the total short and would
    // otherwise pass for damage.
    if (result == TDecodeResult::Stopped) return TEntryOutcome::WriteFailed;
    if (result == TDecodeResult::DataError || checked.total != entry.size)
        return TEntryOutcome::Damaged;
    return checked.crc == entry.crc ? TEntryOutcome::Extracted : TEntryOutcome::BadCrc;
}
