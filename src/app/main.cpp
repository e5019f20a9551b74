// zarvo: the desktop program. One runs per user; a later start hands its address to it.
#include "ui/main.h"
#include "app/DesktopApplication.h"
#include "app/InstanceManager.h"
#include "downloads/Unit_LocalDownloadInfo.h"
#include "foundation/Unit_Translator.h"
#include "integration/BrowserIntegration.h"
#include "platform/DateTime.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

// The browser's session that came with the address, its cookies bound to the address's
// origin.
TRequestSessionPtr RequestSession(const TInstanceManager& instances) {
    const TBrowserSession& browser = instances.InstanceSession;
    if (browser.IsEmpty()) return nullptr;
    auto session = std::make_shared<TRequestSession>();
    session->Origin = TRequestSession::OriginOf(TUrl(instances.InstanceText.trimmed()));
    session->Cookies = browser.Cookies;
    session->Referrer = browser.Referrer;
    session->UserAgent = browser.UserAgent;
    return session;
}

// "zarvo --version" and "zarvo --help" are answered here, before the single-instance check:
// they neither start the window nor reach a running program.
constexpr char Usage[] =
    "Usage: zarvo [URL | /uninstall]\n"
    "Starts the download manager, or hands URL to the one already running and ends.\n"
    "Only the first argument counts; \"/uninstall\" removes the browser integration.\n"
    "      --help              this text\n"
    "      --version           the program's version\n"
    "The console front end is zarvo-cli.\n";

} // namespace

int main(int argc, char** argv) {
    HoldEndSignals();
    ReadLocalTimeZoneOnce();
    // Only the first argument counts.
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (first.size() > TInstanceManager::MaxMessage) {
        std::fprintf(stderr, "zarvo: the address is longer than %d bytes\n",
                     TInstanceManager::MaxMessage);
        return 2;
    }
    if (first == "--version") {
        std::fprintf(stdout, "zarvo %s\n", ZARVO_VERSION);
        return 0;
    }
    if (first == "--help") {
        std::fprintf(stdout, "%s", Usage);
        return 0;
    }
    TInstanceManager instances;
    if (instances.CheckInstance(first) == TInstanceManager::HandedOver) return 0;

    QApplication app(argc, argv);
    SetUpDesktopApplication();
    TEndFromOutside endFromOutside;
    ReleaseEndSignals();
    instances.CreateReceiver();

    QStringList arguments;
    if (argc > 1) arguments.append(QString::fromLocal8Bit(first));
    if (!arguments.isEmpty() && arguments.first() == "/uninstall") {
        UninstallZV(); // the browsers' host manifests, nothing else
        return 0;
    }

    // zarvo-cli and zarvo never share one partial downloads folder.
    const QString folder = TLocalDownloadinfo::PartialDownloadsFolder();
    QDir().mkpath(folder);
    InterProcessLock lock(QDir(folder).filePath(".zarvo.lock"), false);
    if (!lock.IsLocked()) {
        ShowMessageBox(nullptr,
                       Translate("Another Zarvo process is using the partial downloads folder:") +
                           " " + folder,
                       TMessageKind::Warning);
        return 1;
    }

    TForm_Main form(arguments);
    endFromOutside.OnEnd = [&] { form.EndSession(); };
    instances.InstanceCallback = [&] {
        // A start without an address (the desktop entry clicked again) asks for the window.
        if (instances.InstanceText.isEmpty())
            form.ShowFromTray();
        else
            form.CheckInstances(instances.InstanceText, RequestSession(instances),
                                instances.InstanceSession.FileName);
    };
    ShowMainWindow(form);
    const int code = QApplication::exec();
    instances.InstanceCallback = nullptr;
    endFromOutside.OnEnd = nullptr;
    return code;
}
