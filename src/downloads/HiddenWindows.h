#pragma once

#include "downloads/DownloadUi.h"

// Windows of a download that nobody sees: for front ends that show no progress or complete
// window (the console program).
class THiddenProgressWindow : public TProgressWindow {
public:
    bool IsVisible() const override { return false; }
    void ShowOnTop() override {}
    void Hide() override {}
    void Close() override {}
    void UpdateInfo() override {}
    void UpdateSlot(TPartDownloadSlot*) override {}
    void RemoveSlot(TPartDownloadSlot*) override {}
    void SetCaption(const QString&) override {}
    void ShowStatus(const QString&, TColor) override {}
};

class THiddenCompleteWindow : public TCompleteWindow {
public:
    void Show() override {}
};
