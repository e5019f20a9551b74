// Feeds arbitrary text to TUrl and the file-name helpers. Besides crashes and undefined
// behaviour it checks what the download engine relies on: the parts are well formed, and an
// address rebuilt by ComposeUrl parses back into the same parts (slots hand the composed
// text to a new TUrl for every transfer).
#include "foundation/Unit_Url.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> settingsDir;

[[noreturn]] void Fail(const char* what, const QString& text) {
    std::fprintf(stderr, "fuzz_url: %s for \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

void Check(bool condition, const char* what, const QString& text) {
    if (!condition) Fail(what, text);
}

// A host that ComposeUrl writes back unchanged: no ":" except inside a leading "[...]".
bool HostRoundTrips(const QString& host) {
    qsizetype from = 0;
    if (host.startsWith(u'[')) from = host.indexOf(u']') + 1;
    return host.indexOf(u':', from) < 0;
}

bool SameParts(const TUrl& a, const TUrl& b) {
    return a.User == b.User && a.Password == b.Password && a.Protocol == b.Protocol &&
           a.Host == b.Host && a.Port == b.Port && a.Dir == b.Dir && a.FileName == b.FileName &&
           a.Extension == b.Extension && a.Query == b.Query;
}

void CheckUrl(const QString& text) {
    TUrl url(text);
    Check(url.Url == text, "Url is not the given text", text);
    Check(url.Port >= 0, "negative port", text);
    Check(!url.Extension.contains(u'.'), "extension holds a dot", text);

    const bool parsed = !url.Dir.isEmpty(); // the text had a scheme
    if (!parsed) {
        Check(url.Host.isEmpty() && url.FileName.isEmpty() && url.Port == 0,
              "parts of an address without scheme", text);
        return;
    }
    Check(url.Dir.startsWith(u'/') && url.Dir.endsWith(u'/'), "directory not framed by /", text);
    Check(!url.FileName.contains(u'/'), "file name holds a /", text);
    Check(!url.Host.contains(u'/') && !url.Host.contains(u'@'), "host holds / or @", text);
    const bool http = url.Protocol == u"http" || url.Protocol == u"https";
    if (http) {
        Check(!url.FileName.contains(u'?'), "http file name holds a query", text);
        Check(url.Query.isEmpty() || url.Query.startsWith(u'?'), "query without ?", text);
    } else {
        Check(url.Query.isEmpty(), "query outside http", text);
    }
    // Parts that ComposeUrl cannot carry: a password without a user, and a port text that
    // was not a number (it stays in the host, and the composed ":port" adds to it).
    if (!HostRoundTrips(url.Host) || (url.User.isEmpty() && !url.Password.isEmpty())) return;
    const QString composed = ComposeUrl(url);
    TUrl again(composed);
    if (!SameParts(url, again)) Fail("composed address parses differently", text);
    Check(ComposeUrl(again) == composed, "composing is not stable", text);
}

void CheckFileNames(const QString& text, unsigned claimed) {
    const QString decoded = DecodeSpaces(text);
    Check(!decoded.contains(u"%20"), "a %20 is left", text);
    Check(decoded.size() == text.size() - 2 * text.count(u"%20"), "wrong decoded length", text);

    // The list claims the first few names asked for; the result is always a new name.
    unsigned asked = 0;
    const QString unique = UniqueFileName(text, [&](const QString&) { return asked++ < claimed; });
    if (claimed > 0) Check(unique != text, "a claimed name was returned", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt warns on every file name with a NUL in it; millions of lines only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Anonymous ftp addresses read the settings: keep them away from the user's own.
    settingsDir = std::make_unique<QTemporaryDir>();
    qputenv("ZARVO_CONFIG_DIR", settingsDir->path().toUtf8());
    qputenv("ZARVO_HOME", settingsDir->path().toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const auto* chars = reinterpret_cast<const char*>(data);
    const QString utf8 = QString::fromUtf8(chars, qsizetype(size));
    CheckUrl(utf8);
    CheckFileNames(utf8, size ? data[0] % 4 : 0);
    // The same bytes as UTF-16 reach lone surrogates and characters UTF-8 input rarely forms.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2); // the input need not be aligned
    CheckUrl(QString::fromStdU16String(units));
    return 0;
}
