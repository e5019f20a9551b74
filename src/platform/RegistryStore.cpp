/*
 * Keeps each hive in its own file and serves reads from a cached copy that is reloaded when the
 * file on disk changes. The public calls hold mutex_ while they touch the cache. Every write goes
 * through Modify, which rereads the file under a lock shared between processes, applies one change
 * and replaces the file.
 */
#include "platform/RegistryStore.h"

#include "platform/ErrorReport.h"
#include "platform/Paths.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <sys/stat.h>

// An empty folder selects the program's config folder, which is looked up anew at each use.
RegistryStore::RegistryStore(QString folder) : folder_(std::move(folder)) {}

RegistryStore& RegistryStore::Default() {
    static RegistryStore store;
    return store;
}

QString RegistryStore::HiveFilePath(RegHive hive) const {
    // Read often (every option a download looks at): the folder is made by the first write.
    const QString folder = folder_.isEmpty() ? ConfigFolderPath() : JoinPath(folder_, QString());
    return JoinPath(folder, hive == RegHive::CurrentUser ? "user.reg" : "machine.reg");
}

// The values compared to notice a change: device and inode reveal a replaced file, size and
// modification time one edited in place.
RegistryStore::FileIdentity RegistryStore::Identify(const QString& path) {
    FileIdentity id;
    id.path = path;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.size = quint64(st.st_size);
        id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

// The caller must hold mutex_ for as long as it uses the reference, because a later call may
// replace the cached data.
const RegHiveData& RegistryStore::Current(RegHive hive) const {
    Cached& cached = cache_[int(hive)];
    const FileIdentity id = Identify(HiveFilePath(hive));
    if (cached.loaded && cached.identity == id) return cached.data;
    // The identity is the one taken before reading. If the file changes in between, the next call
    // sees a difference and loads it again. A file that fails to parse is cached as empty, so its
    // error is reported once per state of the file, not at each read.
    cached.identity = id;
    cached.loaded = true;
    cached.data = RegHiveData();
    QByteArray text;
    if (id.exists && ReadWholeFile(id.path, text)) {
        if (auto parsed = RegHiveData::Parse(text, hive))
            cached.data = std::move(*parsed);
        else
            ReportError("RegistryStore::Current", "unreadable settings file " + id.path);
    }
    return cached.data;
}

bool RegistryStore::KeyExists(RegHive hive, const QString& key) const {
    std::lock_guard lock(mutex_);
    return Current(hive).FindKey(key) != nullptr;
}

std::optional<RegValue> RegistryStore::ReadValue(RegHive hive, const QString& key,
                                                 const QString& name) const {
    std::lock_guard lock(mutex_);
    const RegKey* found = Current(hive).FindKey(key);
    if (!found) return std::nullopt;
    const RegValue* value = found->Find(name);
    if (!value) return std::nullopt;
    // Returned as a copy, since the cache may change once the mutex is released.
    return *value;
}

QStringList RegistryStore::SubKeyNames(RegHive hive, const QString& key) const {
    std::lock_guard lock(mutex_);
    return Current(hive).SubKeyNames(key);
}

QStringList RegistryStore::ValueNames(RegHive hive, const QString& key) const {
    std::lock_guard lock(mutex_);
    QStringList names;
    if (const RegKey* found = Current(hive).FindKey(key))
        for (const auto& entry : found->values) names.append(entry.first);
    return names;
}

// Returns true only after the new content is written. When change returns false, neither the hive
// file nor the cache is updated, so a callback may give up halfway through its edits.
bool RegistryStore::Modify(RegHive hive, const std::function<bool(RegHiveData&)>& change) {
    std::lock_guard lock(mutex_);
    // Has to come before the lock, whose file lies in the same folder.
    if (folder_.isEmpty()) ConfigFolder(); // made when missing
    const QString path = HiveFilePath(hive);
    InterProcessLock fileLock(path + ".lock");
    if (!fileLock.IsLocked()) {
        ReportError("RegistryStore::Modify", "cannot lock " + path);
        return false;
    }
    // Start from what is on disk now: another process may have written since our last read.
    RegHiveData data;
    QByteArray text;
    if (QFile::exists(path)) {
        if (!ReadWholeFile(path, text)) {
            ReportError("RegistryStore::Modify", "cannot read " + path);
            return false;
        }
        if (auto parsed = RegHiveData::Parse(text, hive)) {
            data = std::move(*parsed);
        } else if (SetFileAside(path).isEmpty()) {
            ReportError("RegistryStore::Modify", "cannot set aside unreadable " + path);
            return false;
        }
    }
    if (!change(data)) return false;
    QString error;
    if (!WriteFileAtomically(path, data.Serialize(hive), 0600, &error)) {
        ReportError("RegistryStore::Modify", "cannot write " + path + ": " + error);
        return false;
    }
    Cached& cached = cache_[int(hive)];
    cached.loaded = true;
    // Taken while fileLock is still in scope, so the cached data and identity describe the same
    // file and the next read needs no reload.
    cached.identity = Identify(path);
    cached.data = std::move(data);
    return true;
}

bool RegistryStore::CreateKey(RegHive hive, const QString& key) {
    if (RegHiveData::NormalizePath(key).isEmpty()) return false;
    // Saves rewriting the file for a key that is already there. KeyExists releases mutex_ before
    // Modify takes it.
    if (KeyExists(hive, key)) return true;
    return Modify(hive, [&](RegHiveData& data) { return data.CreateKey(key) != nullptr; });
}

bool RegistryStore::WriteValue(RegHive hive, const QString& key, const QString& name,
                               const RegValue& value) {
    return Modify(hive, [&](RegHiveData& data) {
        // Creates the key and its parents on the way. If Set then refuses the name, the callback
        // returns false and the new keys are dropped too.
        RegKey* target = data.CreateKey(key);
        return target && target->Set(name, value);
    });
}

bool RegistryStore::DeleteValue(RegHive hive, const QString& key, const QString& name) {
    return Modify(hive, [&](RegHiveData& data) {
        RegKey* found = data.FindKey(key);
        // A missing key or value gives false, and the file is not rewritten.
        return found && found->Remove(name);
    });
}

bool RegistryStore::DeleteKey(RegHive hive, const QString& key) {
    return Modify(hive, [&](RegHiveData& data) { return data.DeleteKey(key); });
}
