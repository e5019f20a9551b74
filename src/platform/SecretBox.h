#pragma once

#include <QString>

#include <optional>

// Protects a secret for the current user: AES-256-GCM with a random key kept in the file
// "secret.key" (mode 0600) of the configuration folder, created at first use.
// The protected form is "zvenc1:" + base64(nonce, cipher text, tag).
bool IsProtectedText(const QString& stored);
// Empty optional when no key can be made or encryption fails; the clear text is never
// returned in its place.
std::optional<QString> ProtectText(const QString& clear);
// Empty optional when the text is not in the protected form or does not decrypt with this
// user's key (another user's file, a changed key, a damaged value).
std::optional<QString> UnprotectText(const QString& stored);
