#pragma once

#include "engine/Unit_PartDownloader.h"
#include "support/SettleEvents.h"
#include "support/TestData.h"

#include <QList>
#include <QRandomGenerator>
#include <QTest>

// Records every state a part transfer reports and waits for it to settle.
struct PartRunner {
    QList<TPartDownloaderState> states;

    explicit PartRunner(TPartDownloader& part) : part_(part) {
        part.OnChange = [this](TPartDownloader*, TPartDownloaderState s) { states.append(s); };
    }
    static bool Final(TPartDownloaderState s) {
        return s == pdPartDone || s == pdError || s == pdAborted || s == pdPaused ||
               s == pdAuthRequired;
    }
    // Starts the transfer (unless start is false) and waits for a final state; then
    // delivers what is queued so that nothing reported late goes unseen.
    TPartDownloaderState Run(bool start = true) {
        states.clear();
        if (start) part_.Get();
        const bool settled =
            QTest::qWaitFor([this] { return !states.isEmpty() && Final(states.last()); }, 30000);
        SettleEvents();
        return settled ? states.last() : pdContacting;
    }

private:
    TPartDownloader& part_;
};
