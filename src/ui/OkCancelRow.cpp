/*
 * Makes both buttons and their row without a parent: they belong to the dialog once the caller
 * adds the row to its layout.
 */
#include "ui/OkCancelRow.h"

#include "foundation/Unit_Translator.h"

#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* OkCancelRow(QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton(Translate("OK"));
    ok->setObjectName("Button_OK");
    ok->setDefault(true);
    cancel = new QPushButton(Translate("Cancel"));
    cancel->setObjectName("Button_Cancel");
    cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}
