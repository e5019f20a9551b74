#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

// Settings of the program, below "Software\Zarvo" of the current user's settings store.
// A section is a subkey of that key, a key a value in it. Reads never fail: a missing
// section, value, or a value of another type gives the caller's default. Nothing is cached,
// so a change takes effect at its next read.
bool ReadBool(const QString& Section, const QString& Keyname, bool Value);
void WriteBool(const QString& Section, const QString& Keyname, bool Value);
int ReadInteger(const QString& Section, const QString& Keyname, int Value);
void WriteInteger(const QString& Section, const QString& Keyname, int Value);
// An empty stored text also gives the default.
QString ReadString(const QString& Section, const QString& Keyname, const QString& Value);
void WriteString(const QString& Section, const QString& Keyname, const QString& Value);
TDateTime ReadDateTime(const QString& Section, const QString& Keyname, TDateTime Value);
void WriteDateTime(const QString& Section, const QString& Keyname, TDateTime Value);

// Values that hold for this process only, read before the store and never written to it
// (a console run's "--option KEY=VALUE"). A later Write of the same key does not touch it.
void SetRunOverride(const QString& Section, const QString& Keyname, const QString& Value);
void ClearRunOverrides();

// Whether the section exists at all (as a key below "Software\Zarvo").
bool SectionExists(const QString& Section);

// The system proxy of this platform, from the http_proxy / HTTP_PROXY environment
// variables: "host:port" (empty when none is set or it cannot be read).
QString ReadProxySettings();
// Whether a system proxy is set; the default of UseHTTPProxy and UseFTPProxy.
bool UseProxySettings();

// The root values the companions read: "Path" (this executable) and "DllPath" (the catcher
// library libZVIEInt.so, wherever it was loaded from).
void SetProgramPath();
void SetDllPath(const QString& LibraryPath);

// Appends to values the string valueName of key\S\subPath (key\S when subPath is empty)
// for each subkey S of key (below the current user's root), skipping empty texts and,
// with unique, texts already in the list.
void GetAllValues(QStringList& values, const QString& key, const QString& valueName,
                  const QString& subPath, bool unique);

// Browser entries written when browser integration is set up.
void WriteNSRegistrySettings();
void CreateIERightClickEntry();
void RemoveIERightClickEntry();
