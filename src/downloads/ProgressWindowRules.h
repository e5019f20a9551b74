#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <vector>

class TPartDownloadSlot;
class TPartDownloadSlots;

// What the progress window of one download shows, worked out from the download's figures.

// The window's caption: "42% setup.exe", or only the file name while the size is unknown.
QString ProgressCaption(qint64 received, qint64 fileSize, const QString& localFileName);
// "1.50 MB of 6.00 MB"; "Unknown" stands for a size the server did not give.
QString ReceivedOfTotalText(qint64 received, qint64 fileSize);
// The rate label: the rate in kB/sec, or "N/A" alone while no rate is known.
QString RateLabelText(const QString& rate);
// The status label's new text. A label that already holds the status keeps its text, so
// the seconds of a retry countdown written after it stay until the status changes.
QString StatusLabelText(const QString& label, const QString& status);
// Only a download that can resume (or may) can be paused.
bool PauseAllowed(const QString& resumeText);

// The time-left and rate labels change on the first update and then on every ninth, so
// they can be read while the rest of the window moves ten times a second.
class TRateCountdown {
public:
    // Whether the labels are refreshed on this update.
    bool Due();

private:
    int RateCountdown = 0;
};

// The connection rows of the progress window: one row per slot of the download, in slot
// order, with its number, the bytes it received, its status and its mirror's host. Rows
// keep their slot when another row goes.
class TSlotRowsModel : public QAbstractTableModel {
public:
    enum Column { ColNumber, ColSize, ColStatus, ColLocation, ColumnCount };

    explicit TSlotRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Rebuilds the rows from the slots when they are not the slots' rows in order; then
    // refreshes every row.
    void Follow(const TPartDownloadSlots& slots);
    // Appends a row for slot.
    void AddSlot(TPartDownloadSlot* slot);
    // Refreshes slot's row; a slot without a row is ignored.
    void UpdateSlot(TPartDownloadSlot* slot);
    // Removes slot's row and numbers the rows after it again.
    void RemoveSlot(TPartDownloadSlot* slot);

    TPartDownloadSlot* SlotAt(int row) const;
    int RowOf(const TPartDownloadSlot* slot) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        TPartDownloadSlot* Slot = nullptr; // not owned
        std::array<QString, ColumnCount> Cells;
    };
    // Writes the row's texts, each only when it changed; notify: tell the views.
    void Refresh(int row, bool notify = true);

    std::vector<Row> Rows_;
};
