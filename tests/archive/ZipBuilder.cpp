/*
 * Builds a ZIP archive in memory in one pass over the entries. BuildZip writes each local header,
 * name and payload to out and collects the matching central record in directory; the directory and
 * the end record follow once the entries are done. Both headers take their shared fields from
 * common, so they agree even where a test asks for a false value. Numbers are stored low byte
 * first.
 */
#include "archive/ZipBuilder.h"

#include <zlib.h>

namespace {

void Put16(QByteArray& out, uint32_t v) {
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
void Put32(QByteArray& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

} // namespace

QByteArray RawDeflate(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits make zlib leave out its own header and trailer, as ZIP entries require.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible result, so the single deflate call with Z_FINISH can
    // complete; the array is cut to the real length afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray BuildZip(const QList<TBuiltEntry>& entries) {
    QByteArray out, directory;
    for (const TBuiltEntry& entry : entries) {
        // deflate wins over a given payload, and data is stored as it is when neither is set.
        const QByteArray payload = entry.deflate              ? RawDeflate(entry.data)
                                   : !entry.payload.isEmpty() ? entry.payload
                                                              : entry.data;
        const uint16_t method = entry.deflate ? 8 : entry.method;
        uint32_t crc = uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
        if (entry.wrongCrc) crc ^= 0x5a5a5a5a;
        // Zero is a claim too: only a negative claimedSize means the real size.
        const uint32_t size =
            uint32_t(entry.claimedSize >= 0 ? entry.claimedSize : entry.data.size());
        // Taken before the header is written, so that the central record points at the signature
        // of the local one.
        const uint32_t offset = uint32_t(out.size());
        auto common = [&](QByteArray& to) {
            Put16(to, 20); // version needed
            Put16(to, entry.flags);
            Put16(to, method);
            Put32(to, 0); // time and date
            Put32(to, crc);
            Put32(to, uint32_t(payload.size()));
            Put32(to, size);
            Put16(to, uint16_t(entry.name.size()));
            Put16(to, 0); // extra
        };
        Put32(out, 0x04034b50);
        common(out);
        out += entry.name + payload;

        Put32(directory, 0x02014b50);
        Put16(directory, 20); // made by
        common(directory);
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += entry.name;
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint16_t(entries.size()));
    Put16(out, uint16_t(entries.size()));
    Put32(out, uint32_t(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}
