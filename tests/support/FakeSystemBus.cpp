/*
 * Stands in for NetworkManager and logind on a private dbus-daemon, whose address is published in
 * ZARVO_SYSTEM_BUS_ADDRESS until the destructor restores the old value. One virtual object answers
 * the method calls from lists of profiles and active connections, and logs deactivations and
 * power-off requests. It runs in a thread of its own, while the test changes and reads the same
 * lists through the FakeSystemBus methods, so both sides take the mutex. Those methods use the
 * object without a check and need a constructor run that got as far as creating it.
 */
#include "support/FakeSystemBus.h"

#include "platform/NetworkManager.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutexLocker>
#include <QTest>

namespace {

// %1 becomes the socket path. The open policy matters: without the own rule the daemon would
// refuse the service names claimed later.
const QString kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

const QString kNmPath = "/org/freedesktop/NetworkManager";
const QString kSettingsPrefix = "/org/freedesktop/NetworkManager/Settings/";
const QString kActivePrefix = "/org/freedesktop/NetworkManager/ActiveConnection/";
const QString kActive = "org.freedesktop.NetworkManager.Connection.Active";

} // namespace

// Every object of both services, answered by hand: the calls the program makes and
// nothing more. Called on the bus's threads, so its state is locked.
class FakeServices : public QDBusVirtualObject {
public:
    // path is the active connection's own object path; profile is the path of the profile it was
    // made from, as AddProfile returned it.
    struct Active {
        QString path, profile;
        uint state;
    };

    // Chooses the answer by member name alone and does not look at the interface. It returns true
    // even for an unknown member because an error reply has already been sent; false would tell Qt
    // that the message is still unanswered. The lock is held throughout, so each answer shows one
    // consistent state.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString path = message.path();
        const QString member = message.member();
        QMutexLocker lock(&mutex);
        QDBusMessage reply;
        if (member == "ListConnections") {
            QList<QDBusObjectPath> paths;
            for (auto it = profiles.cbegin(); it != profiles.cend(); ++it)
                paths.append(QDBusObjectPath(it->first));
            reply = message.createReply(QVariant::fromValue(paths));
        } else if (member == "GetSettings") {
            const auto* profile = Find(path);
            if (!profile)
                reply = message.createErrorReply("org.freedesktop.DBus.Error.UnknownObject", path);
            else
                reply = message.createReply(QVariant::fromValue(Settings(profile->second)));
        } else if (member == "Get" && message.arguments().size() == 2) {
            // The arguments of Get are the interface and the property name, so the name is at
            // index 1.
            reply = Property(message, path, message.arguments().at(1).toString());
        } else if (member == "DeactivateConnection") {
            // A call without an argument yields an empty path, which is still logged.
            const QString active = message.arguments().value(0).value<QDBusObjectPath>().path();
            deactivated.append(active);
            // Once removed, the connection is missing from ActiveConnections, and a Get on its
            // path ends in an error. No StateChanged signal is sent from here.
            actives.removeIf([&](const Active& a) { return a.path == active; });
            reply = message.createReply();
        } else if (member == "PowerOff") {
            // Logged before the refusal is decided, so refused calls count too.
            powerOffs.append(message.arguments().value(0).toBool());
            reply = refusePowerOff
                        ? message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied",
                                                   "Access denied")
                        : message.createReply();
        } else {
            reply = message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", member);
        }
        connection.send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // The pointer leads into the list, and an append may move the elements. Use it only while the
    // mutex is held.
    const QPair<QString, FakeSystemBus::Profile>* Find(const QString& path) const {
        for (const auto& p : profiles)
            if (p.first == path) return &p;
        return nullptr;
    }

    // The bluetooth and ppp groups are left out, not sent empty, when the profile lacks them, so a
    // client can test for the presence of the group.
    static TNmSettings Settings(const FakeSystemBus::Profile& p) {
        TNmSettings s;
        s["connection"] = QVariantMap{{"id", p.id}, {"type", p.type},
                                      {"uuid", "00000000-0000-0000-0000-000000000000"}};
        if (!p.bluetoothType.isEmpty()) s["bluetooth"] = QVariantMap{{"type", p.bluetoothType}};
        if (p.ppp) s["ppp"] = QVariantMap{{"lcp-echo-interval", 30}};
        return s;
    }

    // Runs under the lock taken by handleMessage. A value that stays invalid means an unknown
    // object or property and becomes an error reply; that includes Type when the profile's path
    // matches no profile.
    QDBusMessage Property(const QDBusMessage& message, const QString& path, const QString& name) {
        QVariant value;
        if (path == kNmPath && name == "ActiveConnections") {
            QList<QDBusObjectPath> paths;
            for (const Active& a : actives) paths.append(QDBusObjectPath(a.path));
            value = QVariant::fromValue(paths);
        } else {
            for (const Active& a : actives) {
                if (a.path != path) continue;
                if (name == "Connection") value = QVariant::fromValue(QDBusObjectPath(a.profile));
                if (name == "State") value = QVariant::fromValue(a.state);
                if (name == "Type")
                    if (const auto* p = Find(a.profile)) value = p->second.type;
            }
        }
        if (!value.isValid())
            return message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", name);
        // Get is declared to return a variant, so the value is wrapped once more; a bare value
        // would have the wrong D-Bus signature.
        return message.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

    // Guards the fields below. It is not recursive, so Find and Property, which run with it held,
    // must not lock it again.
    mutable QMutex mutex;
    QList<QPair<QString, FakeSystemBus::Profile>> profiles;
    QList<Active> actives;
    QStringList deactivated;
    QList<bool> powerOffs;
    bool refusePowerOff = false;
    // Shared by profiles and active connections: a first profile ends in Settings/1, and
    // activating it then gives ActiveConnection/2.
    int nextId = 1;
};

// Each failure sets error_ and returns early, which leaves address_ empty and the environment
// variable untouched.
FakeSystemBus::FakeSystemBus(bool withNetworkManager, bool withLogind) {
    // Qt D-Bus can marshal these types only after registration, so this comes before a reply can
    // carry them.
    qDBusRegisterMetaType<TNmSettings>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    savedAddress_ = qgetenv("ZARVO_SYSTEM_BUS_ADDRESS");
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(kConfig.arg(dir_.filePath("bus")).toUtf8()) < 0) {
        error_ = "cannot write " + config;
        return;
    }
    // Closing flushes the buffered text; the daemon could otherwise read an incomplete
    // configuration.
    file.close();
    daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(10000)) {
        error_ = "dbus-daemon does not start: " + daemon_.errorString();
        return;
    }
    // the address line comes once the bus listens
    (void)QTest::qWaitFor(
        [this] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; },
        20000);
    // The line is empty both when the daemon exited and when the wait ran out, so one check covers
    // both.
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address.isEmpty()) {
        error_ = "dbus-daemon gave no address: " + QString::fromUtf8(daemon_.readAllStandardError());
        return;
    }

    services_ = new FakeServices;
    QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-system-services");
    if (!bus.isConnected()) {
        error_ = "cannot connect to the test bus: " + bus.lastError().message();
        return;
    }
    // SubPath routes calls for paths below /org/freedesktop to this one object, so new profiles
    // need no registration.
    if (!bus.registerVirtualObject("/org/freedesktop", services_, QDBusConnection::SubPath)) {
        error_ = "cannot register the fake services";
        return;
    }
    // registered here (the bus makes helpers beside it), answering from its own thread
    thread_.start();
    // With a separate thread answering, a test can block in a synchronous call to the services
    // without waiting on itself.
    services_->moveToThread(&thread_);
    // A service switched off by its flag is not claimed, so clients find its name without an
    // owner.
    if ((withNetworkManager && !bus.registerService("org.freedesktop.NetworkManager")) ||
        (withLogind && !bus.registerService("org.freedesktop.login1"))) {
        error_ = "cannot own the services' names: " + bus.lastError().message();
        return;
    }
    address_ = address;
    qputenv("ZARVO_SYSTEM_BUS_ADDRESS", address.toUtf8());
}

FakeSystemBus::~FakeSystemBus() {
    // The order matters: first cut the connection so no new calls arrive, then end and join the
    // thread, and only then delete the object that lived in it.
    QDBusConnection::disconnectFromBus("fake-system-services");
    if (!address_.isEmpty()) QDBusConnection::disconnectFromBus("zarvo-system-bus " + address_);
    thread_.quit();
    thread_.wait();
    delete services_;
    daemon_.kill();
    daemon_.waitForFinished(5000);
    // A null value means the variable was unset before, which differs from set but empty.
    if (savedAddress_.isNull())
        qunsetenv("ZARVO_SYSTEM_BUS_ADDRESS");
    else
        qputenv("ZARVO_SYSTEM_BUS_ADDRESS", savedAddress_);
}

QString FakeSystemBus::AddProfile(const QString& id, const QString& type,
                                  const QString& bluetoothType, bool ppp) {
    QMutexLocker lock(&services_->mutex);
    const QString path = kSettingsPrefix + QString::number(services_->nextId++);
    services_->profiles.append({path, Profile{id, type, bluetoothType, ppp}});
    return path;
}

// The profile path is not checked, and no signal announces the new connection; clients see it when
// they next read ActiveConnections.
QString FakeSystemBus::Activate(const QString& profilePath, uint state) {
    QMutexLocker lock(&services_->mutex);
    const QString path = kActivePrefix + QString::number(services_->nextId++);
    services_->actives.append({path, profilePath, state});
    return path;
}

// The state is stored and the lock released before the signal goes out, so a client that reads
// State in response gets the new value. The signal is sent even if no active connection has this
// path.
void FakeSystemBus::ChangeState(const QString& activePath, uint state) {
    {
        QMutexLocker lock(&services_->mutex);
        for (FakeServices::Active& a : services_->actives)
            if (a.path == activePath) a.state = state;
    }
    QDBusMessage signal = QDBusMessage::createSignal(activePath, kActive, "StateChanged");
    signal.setArguments({QVariant::fromValue(state), QVariant::fromValue(uint(0))});
    QDBusConnection("fake-system-services").send(signal);
}

// Returns a copy made under the lock, in call order, with repeated paths kept.
QStringList FakeSystemBus::Deactivated() const {
    QMutexLocker lock(&services_->mutex);
    return services_->deactivated;
}

void FakeSystemBus::RefusePowerOff(bool refuse) {
    QMutexLocker lock(&services_->mutex);
    services_->refusePowerOff = refuse;
}

QList<bool> FakeSystemBus::PowerOffCalls() const {
    QMutexLocker lock(&services_->mutex);
    return services_->powerOffs;
}
