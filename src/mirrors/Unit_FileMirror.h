#pragma once

#include "engine/TransferStates.h"
#include "foundation/Unit_Url.h"

#include <memory>
#include <vector>

// One location of the file being downloaded, with what has been learnt about it.
class TFileMirror {
public:
    static constexpr int kNoPing = 9999; // not pinged yet, or no answer

    explicit TFileMirror(const QString& url) : Url(url) {}

    TUrl Url;
    QString Info1;
    QString Info2;
    int PingTime = kNoPing;
    TFileMirrorError ErrorState = fmeNone; // a mirror with an error is no longer chosen
    int HostAvgSpeed = 0;
    int DomainAvgSpeed = 0;
    int HostAvgPing = 0;
    int DomainAvgPing = 0;
};

// The mirrors of one download in order of preference; owns them. Slots and pings hold
// plain pointers, which stay valid until DeleteAndFreeAllMirrors or the list's end.
class TMirrorList {
public:
    int Count() const { return int(mirrors_.size()); }
    // nullptr for an index out of range
    TFileMirror* Get(int index) const;
    // The first mirror whose address text equals url exactly (case-sensitive).
    TFileMirror* GetMirror(const QString& url) const;
    TFileMirror* Add(std::unique_ptr<TFileMirror> mirror);
    // Before the first mirror whose ping is greater than or equal to the new one's.
    TFileMirror* InsertSorted(std::unique_ptr<TFileMirror> mirror);
    // Takes a mirror out of the list and hands it to the caller (nullptr when absent).
    std::unique_ptr<TFileMirror> Take(TFileMirror* mirror);
    void DeleteAndFreeAllMirrors() { mirrors_.clear(); }

    auto begin() const { return mirrors_.begin(); }
    auto end() const { return mirrors_.end(); }

private:
    std::vector<std::unique_ptr<TFileMirror>> mirrors_;
};
