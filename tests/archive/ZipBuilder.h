#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// Writes small ZIP archives byte by byte, so that tests can make entries no zip program
// would: names leading out of the folder, unknown methods, wrong checksums, false sizes.
struct TBuiltEntry {
    QByteArray name{};
    QByteArray data{};   // stored as given, or deflated when deflate is set
    uint16_t method = 0; // written as is (deflate sets 8)
    bool deflate = false;
    uint16_t flags = 0;
    bool wrongCrc = false;    // store a checksum that does not match
    int64_t claimedSize = -1; // the uncompressed size to store, when not the real one
    QByteArray payload{};     // the bytes to store instead of data (already compressed)
};

QByteArray BuildZip(const QList<TBuiltEntry>& entries);
// Raw deflate of data, as a ZIP entry holds it.
QByteArray RawDeflate(const QByteArray& data);
