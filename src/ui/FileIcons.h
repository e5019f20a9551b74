#pragma once

#include <QIcon>
#include <QString>

#include <vector>

// The small icons of file types, looked up by the name's extension alone (the file need
// not exist) in the desktop's icon theme, with the style's file icon as the fallback.
// Index 0 is never handed out, so that 0 still means "not looked up".
class TFileIcons {
public:
    TFileIcons();
    int IndexOf(const QString& fileName);
    QIcon Icon(int index) const;

private:
    std::vector<QIcon> Icons_;
    std::vector<QString> Names_; // the MIME type of each icon
};
