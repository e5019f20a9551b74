/*
 * Creates, places and checks the files of a benchmark run. VerifyDownload hashes through
 * FileSha256, so the sum it is given has to be in the same lower-case hex form. Failures leave as
 * BenchFailure with the path in the text.
 */
#include "BenchFiles.h"

#include "BenchFailure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

void MakeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BenchFailure("cannot create " + path + ": " + file.errorString());
    constexpr qint64 kChunk = 4 * 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    // The fixed seed makes the same size give the same bytes in every run.
    QRandomGenerator generator(20240601);
    for (qint64 left = size; left > 0; left -= kChunk) {
        generator.fillRange(reinterpret_cast<quint32*>(chunk.data()), kChunk / 4);
        // The buffer is refilled whole, but the last write takes only the rest: 5 MiB goes out as
        // 4 MiB, then 1 MiB.
        const qint64 bytes = std::min(left, kChunk);
        if (file.write(chunk.constData(), bytes) != bytes)
            throw BenchFailure("cannot write " + path + ": " + file.errorString());
    }
    // QFile buffers writes, so an error such as a full disk may surface only here; the destructor
    // could not report it.
    if (!file.flush()) throw BenchFailure("cannot write " + path + ": " + file.errorString());
}

QByteArray FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BenchFailure("cannot read " + path + ": " + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) throw BenchFailure("cannot read " + path + ": " + file.errorString());
    return hash.result().toHex();
}

void LinkOrCopy(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    // Both link and QFile::copy refuse an existing target.
    QFile::remove(to);
    // A hard link shares the data with the source, so writing into one changes the other. It fails
    // across file systems, where the copy takes over.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return;
    if (!QFile::copy(from, to)) throw BenchFailure("cannot copy " + from + " to " + to);
}

void VerifyDownload(const QString& path, qint64 size, const QByteArray& sha256) {
    const QFileInfo info(path);
    if (!info.exists()) throw BenchFailure("no file was written at " + path);
    if (info.size() != size)
        throw BenchFailure(QString("%1 holds %2 bytes, the source %3").arg(path).arg(info.size()).arg(size));
    const QByteArray got = FileSha256(path);
    if (got != sha256)
        throw BenchFailure(QString("%1 differs from the source: sha256 %2, expected %3")
                               .arg(path, QString::fromLatin1(got), QString::fromLatin1(sha256)));
}
