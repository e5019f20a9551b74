// The options window's frame: the page tree, the headline, OK and Cancel, its geometry
// and keys. The pages are built in OptionsPages*.cpp, filled and stored in OptionsValues.cpp.
#include "ui/Unit_Options.h"

#include "foundation/Unit_Registry.h"
#include "foundation/Unit_Translator.h"
#include "platform/ErrorReport.h"
#include "ui/MessageBoxes.h"
#include "ui/OkCancelRow.h"
#include "ui/WindowPosition.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The section under which the constructor reads the window's size and StoreGeometry writes it
// back; both must name the same one or the stored size is not found again.
const QString kOptions = "Options";

// In the order of TPage: the position of a name is the page's index in the tree, in Pages_ and in
// PageControl. The names are translated when the tree is built.
constexpr std::array<const char*, TForm_Options::PageCount> kPageNames = {
    "Integration", "Folders", "Download List", "Connection", "Dialogs", "Scheduler",
    "Anti-Virus",  "Proxy/Firewall", "Performance", "General", "Language"};

constexpr int kButtonWidth = 89;

} // namespace

// The order matters. The pages and buttons must exist before LoadValues, and the tree's signal
// must be connected before the stored item is selected, because that selection is what shows the
// first page and sets the headline. The event filters go on last, so that they reach the widgets
// made up to then.
TForm_Options::TForm_Options(TServices services, QWidget* parent)
    : QDialog(parent), Services_(std::move(services)) {
    setObjectName("Form_Configuration");
    setWindowTitle(Translate("Options"));

    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QString(), start);
    };
    ChooseProgram = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, Translate("Select program"), start);
    };
    // A cancelled colour dialog gives an invalid colour, so the caller tests isValid(), as it
    // tests the two path choosers for an empty string.
    ChooseColor = [this](const QColor& current) {
        const QColor chosen = QColorDialog::getColor(current, this);
        return chosen.isValid() ? chosen : QColor();
    };

    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true); // hot tracking
    TreeView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Panel_HeadLine = new QLabel;
    Panel_HeadLine->setObjectName("Panel_HeadLine");
    QFont bold = Panel_HeadLine->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    Panel_HeadLine->setFont(bold);
    // A label does not paint its own background; without this the dark Window colour set below
    // would not show, leaving the light text on the normal background.
    Panel_HeadLine->setAutoFillBackground(true);
    QPalette headPalette = Panel_HeadLine->palette();
    headPalette.setColor(QPalette::Window, palette().color(QPalette::Dark));
    headPalette.setColor(QPalette::WindowText, palette().color(QPalette::Base));
    Panel_HeadLine->setPalette(headPalette);
    Panel_HeadLine->setContentsMargins(6, 0, 6, 0);
    // Measured after setFont, so the height follows the bold font: a font height of 16 gives a bar
    // of 22 pixels.
    Panel_HeadLine->setFixedHeight(Panel_HeadLine->fontMetrics().height() + 5 + 1);

    PageControl = new QStackedWidget;
    PageControl->setObjectName("PageControl");
    // This list must keep the order of TPage and kPageNames. The loop below pairs them by index
    // alone, so a swapped entry would put a page under another's name.
    Pages_ = {CreateIntegrationPage(), CreateFoldersPage(),   CreateDownloadListPage(),
              CreateConnectionPage(),  CreateDialogsPage(),   CreateSchedulerPage(),
              CreateAntiVirusPage(),   CreateProxyPage(),     CreatePerformancePage(),
              CreateGeneralPage(),     CreateLanguagePage()};
    for (int i = 0; i < PageCount; ++i) {
        PageControl->addWidget(Pages_[i]);
        auto* node = new QTreeWidgetItem(TreeView1, {Translate(kPageNames[i])});
        // The index travels with the item, and the selection handler hands it to ShowPage.
        node->setData(0, Qt::UserRole, i);
    }

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(6);
    rightLayout->addWidget(Panel_HeadLine);
    rightLayout->addWidget(PageControl, 1);

    Splitter = new QSplitter(Qt::Horizontal);
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(TreeView1);
    Splitter->addWidget(right);
    // Extra width goes to the page side when the window grows; the tree keeps its width until the
    // user drags the handle.
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);

    // OkCancelRow also fills in both button pointers, so nothing may use them before this call.
    QHBoxLayout* buttons = OkCancelRow(Button_OK, Button_Cancel);
    for (QPushButton* b : {Button_OK, Button_Cancel}) {
        const QString caption = b->text();
        // A caption wider than the usual button widens it: a size hint of 75 gives 89, one of 120
        // gives 120. The text is then fitted into that width less 20, here 69 or 100 pixels, and
        // the tooltip keeps the whole caption.
        b->setFixedWidth(std::max(kButtonWidth, b->sizeHint().width()));
        b->setText(MakeTextFit(caption, b->width() - 20, b->fontMetrics()));
        b->setToolTip(caption);
    }
    auto* top = new QVBoxLayout(this);
    top->addWidget(Splitter, 1);
    top->addLayout(buttons);

    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) {
                // The current item can be null, for instance when the tree is emptied; the shown
                // page then stays.
                if (item) ShowPage(item->data(0, Qt::UserRole).toInt());
            });
    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });

    LoadValues();

    TreeView1->setCurrentItem(TreeView1->topLevelItem(ReadNumberOption("Options_SelectedItem")));
    // The page names are never cut off, whatever width was stored.
    int namesWidth = 0;
    for (int i = 0; i < PageCount; ++i)
        namesWidth = std::max(namesWidth, TreeView1->fontMetrics().horizontalAdvance(
                                              TreeView1->topLevelItem(i)->text(0)));
    // Room for the frame on both sides and a margin. If the longest name takes 100 pixels and the
    // frame 1, this gives 118: a stored width of 90 is raised to 118, one of 200 is kept. As the
    // minimum width it also limits dragging.
    namesWidth += 2 * TreeView1->frameWidth() + 16;
    const int treeWidth = std::max(ReadNumberOption("Options_SectionsListWidth"), namesWidth);
    TreeView1->setMinimumWidth(namesWidth);
    Splitter->setSizes({treeWidth, 400});
    // At least the size every page needs, so that no caption is cut off.
    resize(QSize(ReadInteger(kOptions, "ConfigurationFormWidth", 500),
                 ReadInteger(kOptions, "ConfigurationFormHeight", 400))
               .expandedTo(minimumSizeHint()));

    // Enter and Esc act for the whole window, whichever control has the focus.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

TForm_Options::~TForm_Options() = default;

// Called by the tree's signal and directly. An index outside the pages changes nothing. A direct
// call also moves the tree's selection, which fires the signal and enters this method once more;
// that second pass finds the item already current and ends there.
void TForm_Options::ShowPage(int index) {
    if (index < 0 || index >= PageCount) return;
    PageControl->setCurrentIndex(index);
    Panel_HeadLine->setText(TreeView1->topLevelItem(index)->text(0));
    if (TreeView1->currentItem() != TreeView1->topLevelItem(index))
        TreeView1->setCurrentItem(TreeView1->topLevelItem(index));
}

int TForm_Options::CurrentPage() const {
    return PageControl->currentIndex();
}

void TForm_Options::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placed on the first show alone, so a window hidden and shown again stays where the user
    // moved it.
    if (!Placed_) {
        Placed_ = true;
        PlaceWindow();
    }
}

// Centred on the main window when it is shown, else on where it was last.
void TForm_Options::PlaceWindow() {
    QRect main;
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        main = owner->frameGeometry();
    } else {
        const QString section = "Form_Main Position";
        main = QRect(ReadInteger(section, "Left", 100), ReadInteger(section, "Top", 100),
                     ReadInteger(section, "Width", 400), ReadInteger(section, "Height", 250));
    }
    // Centre on centre: with the defaults, a window 500 by 400 goes to x = 100 + 200 - 250 = 50
    // and y = 100 + 125 - 200 = 25. A smaller or more outlying main window can give negative
    // values, hence the screen check afterwards.
    move(main.left() + main.width() / 2 - width() / 2, main.top() + main.height() / 2 - height() / 2);
    MakeSureFormIsOnScreen(this);
}

// Sees the events of the child widgets before they do. Returning true for Enter and Esc keeps the
// key from the focused control; the other events go on to it, including the focus changes watched
// below.
bool TForm_Options::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button_OK->click();
            return true;
        }
        if (key == Qt::Key_Escape) {
            Button_Cancel->click();
            return true;
        }
    }
    // The Performance numbers: an emptied field gets its value back.
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // A line edit without this property gives an invalid value, which reads as false, so the
    // remaining fields pass untouched.
    if (edit && edit->property("performanceNumber").toBool()) {
        if (event->type() == QEvent::FocusIn) {
            FocusedNumber_ = edit;
            bool ok = false;
            const int value = edit->text().toInt(&ok);
            // Text that is no number is remembered as 0.
            RememberedNumber_ = ok ? value : 0;
        } else if (event->type() == QEvent::FocusOut && FocusedNumber_ == edit && !Closing_) {
            // Cleared before the message box opens, so that another focus loss meanwhile does not
            // warn a second time.
            FocusedNumber_ = nullptr;
            if (edit->text().isEmpty()) {
                ShowMessageBox(this, Translate("You have to enter a number."), TMessageKind::Warning);
                // The text goes back before the focus does: regaining the focus remembers the
                // field's value anew, and an empty field would be remembered as 0. A field that
                // held 5 and was emptied shows 5 again.
                edit->setText(QString::number(RememberedNumber_));
                edit->setFocus();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The window closes only when StoreValues returns true. On false or an exception it returns before
// Closing_ is set, so the number fields go on being checked.
void TForm_Options::Button_OKClick() {
    bool close = false;
    try {
        close = StoreValues();
    } catch (...) {
        // a field without a number: what was stored so far stays, the window stays open
        ReportCurrentException("procedure TForm_Options.Button_OKClick(Sender: TObject)");
        return;
    }
    if (!close) return;
    WriteString(kOptions, "Configuration_ActivePage", Panel_HeadLine->text());
    // Set before the window closes: hiding it takes the focus from a field, and an emptied number
    // would otherwise bring up the warning.
    Closing_ = true;
    StoreGeometry();
    accept();
}

// Cancel, Esc and the title bar's close button all end here, so the geometry is kept whichever way
// the user leaves.
void TForm_Options::reject() {
    Closing_ = true;
    StoreGeometry();
    QDialog::reject();
}

void TForm_Options::StoreGeometry() {
    // A maximized or minimized window stores the size it would return to, not the one it has now.
    const QSize size = isMaximized() || isMinimized() ? normalGeometry().size() : this->size();
    WriteInteger(kOptions, "ConfigurationFormWidth", size.width());
    WriteInteger(kOptions, "ConfigurationFormHeight", size.height());
    const QList<int> sizes = Splitter->sizes();
    // A tree without width, as before the splitter is laid out, does not overwrite the stored one.
    if (!sizes.isEmpty() && sizes[0] > 0) WriteInteger(kOptions, "Options_SectionsListWidth", sizes[0]);
    if (TreeView1->currentItem())
        WriteInteger(kOptions, "Options_SelectedItem",
                     TreeView1->indexOfTopLevelItem(TreeView1->currentItem()));
}
