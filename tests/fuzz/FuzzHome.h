// Shared by the fuzz targets that feed a file the program reads from its own folders.
// The folders point at one temporary folder for the whole run (in memory when /dev/shm is
// there: the loaders save with fsync, which would otherwise set the pace), so the loaders
// read what the target writes and nothing touches the user's files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

inline std::unique_ptr<QTemporaryDir>& HomeDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// The program folder (ZARVO_HOME), ending with "/".
inline QString ProgramDir() {
    return HomeDir()->path() + "/program/";
}

// Call once from LLVMFuzzerInitialize.
inline void SetUpHome() {
    // Qt warns about odd file names and texts; millions of lines only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    HomeDir() = std::make_unique<QTemporaryDir>(base + "/zarvo-fuzz-XXXXXX");
    if (!HomeDir()->isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    const QString root = HomeDir()->path();
    QDir().mkpath(root + "/home/Downloads");
    qputenv("ZARVO_HOME", QFile::encodeName(root + "/program"));
    qputenv("ZARVO_CONFIG_DIR", QFile::encodeName(root + "/config"));
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/home/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/home/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/home/.cache"));
    qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(root + "/home/Downloads"));
    QDir().mkpath(ProgramDir());
}

[[noreturn]] inline void Fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

inline void Check(bool condition, const char* what, const QString& detail = QString()) {
    if (!condition) Fail(what, detail);
}

// Replaces the file at path with bytes (creating its folder).
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fail("cannot write the input file", path);
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fuzz
