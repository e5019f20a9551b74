#pragma once

#include "platform/RegistryFormat.h"

#include <functional>
#include <mutex>

// The settings store that stands in for the registry: one ".reg" export file per hive
// ("user.reg", "machine.reg") in the configuration folder.
//
// Reads see what any process wrote last (the file is re-read when it changed on disk).
// Every change is made under an inter-process lock on the freshly read file and saved
// atomically, so concurrent processes never lose each other's values. A file that cannot
// be parsed reads as empty and is set aside before the next write replaces it.
class RegistryStore {
public:
    // folder: where the hive files live; empty means ConfigFolder() at each access.
    explicit RegistryStore(QString folder = QString());

    static RegistryStore& Default();

    bool KeyExists(RegHive hive, const QString& key) const;
    std::optional<RegValue> ReadValue(RegHive hive, const QString& key,
                                      const QString& name) const;
    QStringList SubKeyNames(RegHive hive, const QString& key) const;
    QStringList ValueNames(RegHive hive, const QString& key) const;

    bool CreateKey(RegHive hive, const QString& key);
    bool WriteValue(RegHive hive, const QString& key, const QString& name,
                    const RegValue& value);
    bool DeleteValue(RegHive hive, const QString& key, const QString& name);
    bool DeleteKey(RegHive hive, const QString& key);

    QString HiveFilePath(RegHive hive) const;

private:
    struct FileIdentity {
        QString path;
        quint64 device = 0, inode = 0, size = 0;
        qint64 mtimeNs = 0;
        bool exists = false;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Cached {
        bool loaded = false;
        FileIdentity identity;
        RegHiveData data;
    };

    static FileIdentity Identify(const QString& path);
    const RegHiveData& Current(RegHive hive) const; // caller holds mutex_
    // Applies change to the hive under the inter-process lock; change returns whether it
    // altered anything (nothing is written otherwise).
    bool Modify(RegHive hive, const std::function<bool(RegHiveData&)>& change);

    QString folder_;
    mutable std::mutex mutex_;
    mutable Cached cache_[2];
};
