/*
 * Lays out a fixed-size box with the program's picture on both sides of its texts and one OK
 * button below. Enter, Esc and a click on the button all end in accept(). The web address is read
 * once in the constructor, and an event filter on its label turns a mouse click into a request to
 * the desktop to open it.
 */
#include "ui/Unit_AboutBox.h"

#include "foundation/Unit_Constants.h"
#include "foundation/Unit_Translator.h"
#include "platform/Paths.h"
#include "platform/ShellOpen.h"
#include "ui/WindowPosition.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPictureSize = 32;
constexpr int kButtonWidth = 75;

// The program's own picture: the window's icon, else the shipped one.
QPixmap ProgramPicture(const QWidget* window) {
    QIcon icon = window->windowIcon();
    if (icon.isNull()) icon = QApplication::windowIcon();
    if (icon.isNull()) icon = QIcon(ShippedFilePath("icons/zarvo.svg"));
    // The pixmap may come out smaller than asked for, but not larger.
    return icon.pixmap(kPictureSize, kPictureSize);
}

QLabel* Picture(const QPixmap& pixmap) {
    auto* label = new QLabel;
    // The fixed size keeps both sides of the box equally wide whatever the picture's real size is.
    label->setFixedSize(kPictureSize, kPictureSize);
    label->setPixmap(pixmap);
    return label;
}

} // namespace

TForm_AboutBox::TForm_AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("Form_AboutBox");
    // Replaces the default flags, so the title bar carries only what is listed here.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(Translate("About") + " " + "Zarvo Free");
    // Kept in a member so that the label and the click handler use the same address.
    WebSite_ = WebSiteAddress();

    const QPixmap picture = ProgramPicture(this);
    Image1 = Picture(picture);
    Image2 = Picture(picture);

    ProductName = new QLabel("Zarvo Free");
    QFont nameFont("Arial");
    nameFont.setPixelSize(16);
    nameFont.setBold(true);
    ProductName->setFont(nameFont);
    Version = new QLabel("v.1.45");
    QFont versionFont = Version->font();
    versionFont.setBold(true);
    Version->setFont(versionFont);

    // Plain text that looks and acts like a link; the click is ours, so it goes through the
    // same opener as every other address the program hands to the desktop.
    Label_WebSite = new QLabel(WebSite_);
    Label_WebSite->setTextFormat(Qt::PlainText);
    QFont linkFont = Label_WebSite->font();
    linkFont.setUnderline(true);
    Label_WebSite->setFont(linkFont);
    QPalette linkPalette = Label_WebSite->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Label_WebSite->setPalette(linkPalette);
    Label_WebSite->setCursor(Qt::PointingHandCursor);
    // A plain QLabel has no clicked signal, so its mouse events are caught in eventFilter.
    Label_WebSite->installEventFilter(this);

    Label_Description = new QLabel(Translate("A download manager for the Linux desktop"));
    Comments = new QLabel(Vocabulary().Greeting);
    Comments->setTextFormat(Qt::PlainText);

    OKButton = new QPushButton;
    OKButton->setFixedWidth(kButtonWidth);
    // The button's width is fixed, so a long translation is shortened to the 55 pixels left after
    // the margins.
    OKButton->setText(
        MakeTextFit(Translate("OK"), kButtonWidth - 20, OKButton->fontMetrics()));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addSpacing(6);
    texts->addWidget(Label_WebSite);
    texts->addWidget(Label_Description);
    texts->addSpacing(6);
    texts->addWidget(Comments);

    auto* grid = new QGridLayout;
    grid->addWidget(Image1, 0, 0, Qt::AlignTop);
    grid->addLayout(texts, 0, 1);
    grid->addWidget(Image2, 0, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(8);
    top->addLayout(buttons);
    // Ties the window to the layout's size hint: it grows with longer translations, and the user
    // cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm_AboutBox::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc both close the box as OK does.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Going through the button keeps one way out. The return keeps QDialog from handling the
        // same key again.
        OKButton->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool TForm_AboutBox::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the casts, which are valid only for a mouse event. The label
    // still gets the release after the pointer has left it, so the position test lets the user
    // back out by dragging away before letting go.
    if (watched == Label_WebSite && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        Label_WebSite->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        OpenWithSystem(WebSite_);
        // The click is used up here and does not reach the label.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
