#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

// Certificate checks of an https or ftps request: verification always on, against the
// system's trusted authorities plus, when extraCaFile names a PEM file, the authorities in
// it. (Setting libcurl's CA file alone would replace the system's bundle, so the two are
// joined into one in-memory bundle.) Returns false when the extra file cannot be read.
bool ApplyTlsTrust(CURL* easy, const QString& extraCaFile);
