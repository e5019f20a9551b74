#pragma once

#include <QString>
#include <QStringList>

// Moving the partial downloads to a new folder when the option changes.

// The names of a folder listing that belong to downloads: records (a name holding ".dat")
// and part files ("name.<digits>") whose record "name.dat" is in the same listing.
QStringList PartialFilesToMove(const QStringList& names);

// Moves those entries of oldFolder into newFolder (made with its parents). Stops at the
// first entry that cannot be moved; false then, with the reason in error.
bool MovePartialDownloads(const QString& oldFolder, const QString& newFolder, QString& error);
