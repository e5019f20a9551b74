/*
 * Finds, ends and watches dial-up connections by asking NetworkManager over the system bus.
 * Questions go through Call, which blocks. An active connection leads by its "Connection" property
 * to a stored profile, whose settings IsDialUpConnection judges. A failed call gives an empty
 * value, which then reads as "not dial-up", so errors do not show in the lists. TDialUpWatch works
 * the other way round: a state signal starts the same lookup and ends in OnConnect.
 */
#include "platform/NetworkManager.h"

#include "platform/SystemBus.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const QString kService = "org.freedesktop.NetworkManager";
const QString kPath = "/org/freedesktop/NetworkManager";
const QString kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
// The same text as kService, but used as the name of an interface and not of the bus service.
const QString kManager = "org.freedesktop.NetworkManager";
const QString kSettings = "org.freedesktop.NetworkManager.Settings";
const QString kConnection = "org.freedesktop.NetworkManager.Settings.Connection";
const QString kActive = "org.freedesktop.NetworkManager.Connection.Active";
const QString kProperties = "org.freedesktop.DBus.Properties";
// NetworkManager answers at once; a bus that hangs must not freeze the program for long.
constexpr int kCallTimeoutMs = 5000;
// NM_ACTIVE_CONNECTION_STATE_ACTIVATED
constexpr uint kActivated = 2;

// Qt D-Bus must know these container types before they are unpacked from messages. The static
// local runs the registration once, even when several threads get here together.
void RegisterTypes() {
    static const bool done = [] {
        qDBusRegisterMetaType<TNmSettings>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    (void)done;
}

QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // QDBus::Block waits without running the event loop, so no other event is handled meanwhile. A
    // timeout comes back as an error message, which callers recognise by its type.
    return SystemBus().call(message, QDBus::Block, kCallTimeoutMs);
}

// A property of an object, unwrapped from its variant (still a QDBusArgument for
// containers); invalid when it cannot be read.
QVariant Property(const QString& path, const QString& interface, const QString& name) {
    const QDBusMessage reply = Call(path, kProperties, "Get", {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

template <class T>
T Demarshalled(const QVariant& value) {
    // Containers arrive still packed as a QDBusArgument, while simple types such as a single
    // object path come ready to use. A value of another type gives an empty T.
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

TNmSettings ConnectionSettings(const QString& path) {
    const QDBusMessage reply = Call(path, kConnection, "GetSettings");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return Demarshalled<TNmSettings>(reply.arguments().first());
}

// The profile behind an active connection, when it is a dial-up one.
bool IsActiveDialUp(const QString& activePath) {
    const auto profile = Demarshalled<QDBusObjectPath>(Property(activePath, kActive, "Connection"));
    // The path test comes first and saves a call that could not succeed.
    return !profile.path().isEmpty() && IsDialUpConnection(ConnectionSettings(profile.path()));
}

} // namespace

bool IsDialUpConnection(const TNmSettings& settings) {
    // Missing groups and keys give an empty string, so empty settings fall through to the last
    // line and give false.
    const QString type = settings.value("connection").value("type").toString();
    if (type == "gsm" || type == "cdma" || type == "pppoe") return true;
    // A Bluetooth profile can also be a plain network link; only "dun" dials through a phone.
    if (type == "bluetooth")
        return settings.value("bluetooth").value("type").toString() == "dun";
    // Wired and wireless profiles never run PPP; anything else that does is dial-up.
    if (type == "802-3-ethernet" || type == "802-11-wireless") return false;
    // A type not named above counts when its profile carries a ppp or pppoe group.
    return settings.contains("ppp") || settings.contains("pppoe");
}

QStringList DialUpEntries() {
    RegisterTypes();
    QStringList entries;
    const QDBusMessage reply = Call(kSettingsPath, kSettings, "ListConnections");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return entries;
    // One more blocking call for each profile, so the time grows with their number.
    for (const QDBusObjectPath& path :
         Demarshalled<QList<QDBusObjectPath>>(reply.arguments().first())) {
        const TNmSettings settings = ConnectionSettings(path.path());
        const QString name = settings.value("connection").value("id").toString();
        // Two profiles with the same name both appear in the list.
        if (IsDialUpConnection(settings) && !name.isEmpty()) entries.append(name);
    }
    return entries;
}

QList<QDBusObjectPath> ActiveDialUpConnections() {
    RegisterTypes();
    QList<QDBusObjectPath> dialUp;
    for (const QDBusObjectPath& active :
         Demarshalled<QList<QDBusObjectPath>>(Property(kPath, kManager, "ActiveConnections")))
        if (IsActiveDialUp(active.path())) dialUp.append(active);
    return dialUp;
}

bool DeactivateConnection(const QDBusObjectPath& active) {
    // Wrapping the path in a QVariant keeps its D-Bus type; a plain string would not match the
    // method's signature.
    const QDBusMessage reply =
        Call(kPath, kManager, "DeactivateConnection", {QVariant::fromValue(active)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

TDialUpWatch::TDialUpWatch(QObject* parent) : QObject(parent) {
    RegisterTypes();
    // Every active connection object announces its state changes; the path stays open.
    SystemBus().connect(kService, QString(), kActive, "StateChanged", this,
                        SLOT(StateChanged(QDBusMessage)));
}

void TDialUpWatch::StateChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The first argument is the new state; the steps on the way up and the closing ones are
    // ignored.
    if (args.isEmpty() || args.first().toUInt() != kActivated) return;
    const auto profile =
        Demarshalled<QDBusObjectPath>(Property(message.path(), kActive, "Connection"));
    // The connection may have gone before the question was answered; then there is no profile to
    // report.
    if (profile.path().isEmpty()) return;
    // Together with the property above this makes two blocking calls for each activation, with up
    // to 5 seconds for each.
    const TNmSettings settings = ConnectionSettings(profile.path());
    if (IsDialUpConnection(settings) && OnConnect)
        OnConnect(settings.value("connection").value("id").toString());
}
