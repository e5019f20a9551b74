// zarvo-native-host: started by a browser for the Zarvo extension; hands the downloads the
// extension takes over to zarvo and answers whether they were taken.
#include "NativeHost.h"
#include "ZVIEInt.h"

#include "foundation/Unit_Translator.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* Field(const QByteArray& bytes) {
    return bytes.isEmpty() ? nullptr : bytes.constData();
}

bool CatchDownload(const TBrowserDownload& download) {
    const QByteArray url = download.url.toUtf8();
    if (download.cookies.isEmpty() && download.referrer.isEmpty() && download.userAgent.isEmpty() &&
        download.fileName.isEmpty())
        return CatchURL(url.constData()) != 0;
    const QByteArray referrer = download.referrer.toUtf8();
    const QByteArray cookies = download.cookies.toUtf8();
    const QByteArray userAgent = download.userAgent.toUtf8();
    const QByteArray fileName = download.fileName.toUtf8();
    return CatchURLWithSession(url.constData(), Field(referrer), Field(cookies), Field(userAgent),
                               Field(fileName)) != 0;
}

} // namespace

int main(int argc, char** argv) {
    // a browser that closes the port while an answer is written ends the host quietly
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!TNativeHost::IsOurExtension(arguments)) {
        std::fprintf(stderr, "zarvo-native-host: started for an extension that is not Zarvo's\n");
        return 1;
    }
    SetUpTranslator();
    TNativeHost host;
    host.Catch = CatchDownload;
    QByteArray message;
    bool tooLong = false;
    while (ReadNativeMessage(STDIN_FILENO, message, tooLong)) {
        const QByteArray answer = tooLong ? TNativeHost::TooLongAnswer() : host.Answer(message);
        if (!WriteNativeMessage(STDOUT_FILENO, answer)) break;
    }
    return 0;
}
