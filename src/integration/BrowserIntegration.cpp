#include "integration/BrowserIntegration.h"

#include "ZVIEInt.h"
#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdlib>
#include <dlfcn.h>

namespace {

const QString kOptions = "Options";
const QString kIntegrations = "Software\\Zarvo\\MozillaIntegrations";

RegistryStore& Store() { return RegistryStore::Default(); }

} // namespace

QString NativeHostPath() { return ExecutableFolder() + "zarvo-native-host"; }

QString EnableMozillaIntegrationPage() { return ShippedFilePath("EnableMozillaIntegration.html"); }

QString TrayPictureName() {
    const bool showDisabled = ReadBool(kOptions, "ShowDisabledIcon", true);
    if (ReadBool(kOptions, "EnableBrowserIntegration", true))
        return showDisabled ? "enabled" : QString();
    return showDisabled ? "disabled" : "enabled";
}

QStringList GetMozillaPaths() {
    QStringList paths;
    try {
        // A Firefox this user has started (it has its profile folder), by the executables
        // in PATH; one reached by several names counts once.
        const char* home = std::getenv("HOME");
        if (!home || !QFileInfo(QFile::decodeName(home) + "/.mozilla/firefox").isDir()) return paths;
        QStringList seen;
        for (const QString name : {"firefox", "firefox-esr"}) {
            const QString found = QStandardPaths::findExecutable(name);
            if (found.isEmpty()) continue;
            const QString real = QFileInfo(found).canonicalFilePath();
            if (real.isEmpty() || seen.contains(real)) continue;
            seen.append(real);
            paths.append(QFileInfo(found).absoluteFilePath());
        }
    } catch (...) {
        ReportCurrentException("GetMozillaPaths");
    }
    return paths;
}

QStringList GetMozillaIntegrations() {
    QStringList recorded;
    try {
        for (const QString& name : Store().ValueNames(RegHive::CurrentUser, kIntegrations))
            if (const auto value = Store().ReadValue(RegHive::CurrentUser, kIntegrations, name))
                if (const auto text = value->AsString()) recorded.append(*text);
    } catch (...) {
        ReportCurrentException("GetMozillaIntegrations");
    }
    return recorded;
}

void SetMozillaIntegrations(QStringList found) {
    try {
        Store().CreateKey(RegHive::CurrentUser, kIntegrations);
        for (const QString& name : Store().ValueNames(RegHive::CurrentUser, kIntegrations)) {
            const auto value = Store().ReadValue(RegHive::CurrentUser, kIntegrations, name);
            const QString path = value ? value->AsString().value_or(QString()) : QString();
            if (!found.contains(path))
                Store().DeleteValue(RegHive::CurrentUser, kIntegrations, name);
            else
                found.removeAll(path);
        }
        for (const QString& path : found) {
            const QStringList names = Store().ValueNames(RegHive::CurrentUser, kIntegrations);
            QString name;
            do name = QString::number(QRandomGenerator::global()->bounded(10000));
            while (names.contains(name, Qt::CaseInsensitive));
            Store().WriteValue(RegHive::CurrentUser, kIntegrations, name, RegValue::FromString(path));
        }
    } catch (...) {
        ReportCurrentException("SetMozillaIntegrations");
    }
}

void TurnNSIntegrationOn(const TIntegrationUi& ui) {
    try {
        const QStringList found = GetMozillaPaths();
        if (!found.isEmpty()) {
            const QStringList recorded = GetMozillaIntegrations();
            QStringList fresh;
            for (const QString& path : found)
                if (!recorded.contains(path)) fresh.append(path);
            if (!fresh.isEmpty()) {
                if (ui.ShowInformation)
                    ui.ShowInformation(
                        "Zarvo Free " +
                        Translate("has found one or more versions of Mozilla/Firefox. Zarvo will "
                                  "now start the integration into those applications.") +
                        "\n\n" +
                        Translate("You have to manually complete the integration by following "
                                  "the instructions that will appear in Netscape/Mozilla."));
                if (ui.OpenPage)
                    for (const QString& path : fresh)
                        ui.OpenPage(path, EnableMozillaIntegrationPage());
            }
        }
        SetMozillaIntegrations(found);
    } catch (...) {
        ReportCurrentException("TurnNSIntegrationOn");
    }
}

void UpdateBrowserIntegrationSettings(const TIntegrationUi& ui) {
    try {
        if (ReadString(kOptions, "Extensions", "").isEmpty())
            WriteString(kOptions, "Extensions", BuiltInExtensions);
        const QByteArray host = QFile::encodeName(NativeHostPath());
        if (ReadBool(kOptions, "EnableBrowserIntegration", true)) {
            int families = 0;
            if (ReadBool(kOptions, "IntegrateWithInternetExplorer", true)) families |= ZV_CHROMIUM;
            if (ReadBool(kOptions, "IntegrateWithNetscape", true)) {
                families |= ZV_FIREFOX;
                TurnNSIntegrationOn(ui);
            }
            if (ReadBool(kOptions, "IntegrateWithOpera", true))
                families |= ZV_OPERA;
            else
                ZVUnregisterBrowsers(ZV_OPERA); // only Opera's is taken back
            if (families != 0) ZVRegisterBrowsers(families, host.constData());
        } else {
            ZVUnregisterBrowsers(ZV_OPERA);
        }
        const QString picture = TrayPictureName();
        if (ui.SetTrayPicture && !picture.isEmpty()) ui.SetTrayPicture(picture);
    } catch (...) {
        ReportCurrentException("procedure TForm_Main.UpdateBrowserIntegrationSettings");
    }
}

QString CatcherLibraryPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&CatchURL), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
}

void RunBrowserIntegrationStartUp(const TIntegrationUi& ui) {
    SetProgramPath();
    SetDllPath(CatcherLibraryPath());
    UpdateBrowserIntegrationSettings(ui);
}

void UninstallZV() {
    try {
        DllUnregisterServer();
    } catch (...) {
        ReportCurrentException("procedure UninstallZV;");
    }
}
