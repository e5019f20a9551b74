#pragma once

#include "mirrors/Unit_FileMirror.h"

#include <QIODevice>

// The mirrors of URL from the local mirror list "mirrors.lst" (program folder, else the
// sample shipped beside the executable). Each line: Info1,Info2,group,base address — the
// base address is the rest of the line and may hold commas; "//" starts a comment line.
// When a base address occurs in URL, the rest of URL after as many characters as the base
// address has is offered on every server of that entry's group, in file order; a later
// matching line wins. Empty without a match or without a file.
std::unique_ptr<TMirrorList> GetMirrors(const QString& URL);

// The same over a mirror list read from any device.
std::unique_ptr<TMirrorList> GetMirrorsFrom(const QString& URL, QIODevice& lines);
