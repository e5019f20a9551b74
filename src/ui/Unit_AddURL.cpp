/*
 * Builds a small window around an editable combo box and refills it from the stored history at
 * each show, so one window can be used again and again. OK trims the text, puts it back into the
 * combo and adds it to the history before accepting. The text stays in the combo after closing,
 * until the next show clears it, so it has to be read before then.
 */
#include "ui/Unit_AddURL.h"

#include "downloads/UrlHistory.h"
#include "foundation/Unit_FormPosition.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "ui/WindowPosition.h"
#include "ui/OkCancelRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>

namespace {
const QString kFormName = "Form_AddURL";
}

TForm_AddURL::TForm_AddURL(QWidget* parent) : QDialog(parent) {
    setObjectName(kFormName);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Translate("Enter URL to download:"));
    setMinimumSize(200, 85);

    ComboBox_URL = new QComboBox;
    ComboBox_URL->setObjectName("ComboBox_URL");
    ComboBox_URL->setEditable(true);
    ComboBox_URL->setMaxVisibleItems(10);
    // Enter in the edit must not add the text to the list by itself; entries come from the history
    // alone.
    ComboBox_URL->setInsertPolicy(QComboBox::NoInsert);
    // a long address is taken whole, never cut at the edit's usual limit
    ComboBox_URL->lineEdit()->setMaxLength(INT_MAX);
    // Together with the minimum length below, this keeps one very long address in the history from
    // widening the whole window.
    ComboBox_URL->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox_URL->setMinimumContentsLength(20);

    QHBoxLayout* buttons = OkCancelRow(Button_OK, Button_Cancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(ComboBox_URL);
    top->addStretch(1);
    top->addLayout(buttons);

    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Wide enough for a typical address to read whole.
    resize(std::max(200, fontMetrics().horizontalAdvance(QString(64, 'x'))),
           std::max(85, sizeHint().height()));
}

void TForm_AddURL::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    try {
        // Placing happens at the first show only; later shows leave the window where the user last
        // had it.
        if (!Placed_) {
            Placed_ = true;
            if (HasSavedPosition(kFormName))
                LoadPosition(this, kFormName);
            else if (parentWidget())
                move(parentWidget()->window()->frameGeometry().center() - rect().center());
            MakeSureFormIsOnScreen(this);
        }
        ComboBox_URL->clear();
        ComboBox_URL->addItems(LoadUrlHistory());
        // Adding items to an empty combo selects the first one, so the selection and the text are
        // cleared to start with an empty field.
        ComboBox_URL->setCurrentIndex(-1);
        ComboBox_URL->setEditText(QString());
        ComboBox_URL->setFocus();
    } catch (...) {
        ReportCurrentException("procedure TForm_AddURL.FormShow(Sender: TObject)");
    }
}

void TForm_AddURL::Button_OKClick() {
    try {
        const QString text = ComboBox_URL->currentText().trimmed();
        // Blank input is not stored, yet the window still accepts, so the caller has to expect an
        // empty text.
        if (!text.isEmpty()) {
            ComboBox_URL->setEditText(text);
            AddToUrlHistory(text);
        }
    } catch (...) {
        ReportCurrentException("procedure TForm_AddURL.Button_OKClick(Sender: TObject)");
    }
    // Stands outside the try block so that a history that cannot be written does not keep the
    // window open.
    accept();
}

void TForm_AddURL::done(int result) {
    // Both accept and reject end here, so the position is kept after OK and after Esc, and it is
    // read while the window is still showing.
    SavePosition(this, kFormName);
    QDialog::done(result);
}
