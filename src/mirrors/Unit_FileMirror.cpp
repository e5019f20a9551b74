/*
 * Keeps the mirrors in a vector of unique pointers, so inserting or removing an entry moves
 * pointers while the mirror objects stay where they are. Add and InsertSorted take ownership and
 * return a plain pointer; Take gives ownership back.
 */
#include "mirrors/Unit_FileMirror.h"

TFileMirror* TMirrorList::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return mirrors_[size_t(index)].get();
}

TFileMirror* TMirrorList::GetMirror(const QString& url) const {
    for (const auto& mirror : mirrors_)
        if (mirror->Url.Url == url) return mirror.get();
    return nullptr;
}

TFileMirror* TMirrorList::Add(std::unique_ptr<TFileMirror> mirror) {
    if (!mirror) return nullptr;
    mirrors_.push_back(std::move(mirror));
    return mirrors_.back().get();
}

// Correct only on a list already ascending by ping: 50 put into 20, 50, 80 lands at index 1.
TFileMirror* TMirrorList::InsertSorted(std::unique_ptr<TFileMirror> mirror) {
    if (!mirror) return nullptr;
    auto at = mirrors_.begin();
    while (at != mirrors_.end() && (*at)->PingTime < mirror->PingTime) ++at;
    return mirrors_.insert(at, std::move(mirror))->get();
}

std::unique_ptr<TFileMirror> TMirrorList::Take(TFileMirror* mirror) {
    for (auto it = mirrors_.begin(); it != mirrors_.end(); ++it) {
        if (it->get() == mirror) {
            auto taken = std::move(*it);
            mirrors_.erase(it);
            return taken;
        }
    }
    return nullptr;
}
