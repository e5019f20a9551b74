// Reads arbitrary bytes as a ZIP archive from memory: the entry list and every entry's data.
// Besides crashes and undefined behaviour it checks that no entry hands out more bytes than
// its stored size, and that an extracted entry gave exactly that size.
#include "archive/ZipArchive.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto archive = TZipArchive::Open(TZipSource::FromMemory(data, size));
    if (!archive) return 0;
    const auto& entries = archive->Entries();
    for (size_t i = 0; i < entries.size() && i < 64; ++i) {
        uint64_t produced = 0;
        const TEntryOutcome outcome = archive->Read(i, [&](const uint8_t*, size_t n) {
            produced += n;
            return produced <= (uint64_t(1) << 24); // the fuzzer's memory is not the limit here
        });
        const bool tooMuch = produced > entries[i].size;
        if (tooMuch || (outcome == TEntryOutcome::Extracted && produced != entries[i].size)) {
            std::fprintf(stderr, "fuzz_zip_reader: entry %zu gave %llu bytes of %llu\n", i,
                         (unsigned long long)produced, (unsigned long long)entries[i].size);
            std::abort();
        }
    }
    return 0;
}
