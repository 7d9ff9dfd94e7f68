/*
 * Builds a wizard out of pages, a route map and a button bar, and moves between the enabled pages.
 * Back and Next run the active page's handler, then look for the nearest enabled neighbour and
 * hand it to SetActivePage, which the route map's links reach without the handler. The state
 * behind it all is the page list, the active page and each page's enabled flag; steps, neighbours
 * and captions are worked out from these whenever UpdateButtons or Refresh runs. Set a page's
 * handlers and button flags before adding it, since AddPage may activate it at once.
 */
#include "windows/widgets/WizardControl.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRouteMapWidth = 145;
constexpr int kButtonBarHeight = 42;
const QColor kRouteMapColour(0, 78, 152);

QLabel* WhiteLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setWordWrap(true);
    return label;
}

QPushButton* LinkButton(QWidget* parent) {
    auto* link = new QPushButton(parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    // Reached with Tab like any control; the focus shows as a dotted frame.
    link->setFocusPolicy(Qt::StrongFocus);
    // The unfocused border is transparent but as wide as the dotted one, so the text does not
    // shift when the focus comes or goes.
    link->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border: 1px solid transparent; text-align: left; "
        "text-decoration: underline; padding: 0px; }"
        "QPushButton:focus { border: 1px dotted white; }"));
    return link;
}

} // namespace

WizardPage::WizardPage(const QString& caption, const QString& title, const QString& subtitle,
                       QWidget* parent)
    : QWidget(parent), caption_(caption) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    // A child widget does not paint its own background by default; without this the white set
    // below would not show.
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(pal);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->setSpacing(4);
    title_ = new QLabel(title, header);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    subtitle_ = new QLabel(subtitle, header);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPointSize(8);
    subtitle_->setFont(subtitleFont);
    subtitle_->setWordWrap(true);
    subtitle_->setIndent(12);
    headerLayout->addWidget(title_);
    headerLayout->addWidget(subtitle_);
    layout->addWidget(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    content_ = new QWidget(this);
    layout->addWidget(content_, 1);
}

void WizardPage::SetHeader(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
}

QString WizardPage::HeaderTitle() const {
    return title_->text();
}

QString WizardPage::HeaderSubtitle() const {
    return subtitle_->text();
}

void WizardPage::SetPageEnabled(bool on) {
    pageEnabled_ = on;
    // Null until AddPage. A page disabled before that just keeps the flag, and AddPage will not
    // pick it as the first active page.
    if (wizard_) {
        wizard_->RouteMap()->Refresh();
    }
}

WizardRouteMap::WizardRouteMap(WizardControl* wizard) : QWidget(wizard), wizard_(wizard) {
    setFixedWidth(kRouteMapWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kRouteMapColour);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 16, 8, 16);
    layout->setSpacing(6);
    step_ = WhiteLabel(this);
    QFont stepFont = step_->font();
    stepFont.setBold(true);
    stepFont.setPointSize(stepFont.pointSize() + 2);
    step_->setFont(stepFont);
    current_ = WhiteLabel(this);
    QFont currentFont = current_->font();
    currentFont.setBold(true);
    current_->setFont(currentFont);
    priorHeading_ = WhiteLabel(this);
    priorHeading_->setText(QStringLiteral("Previous step"));
    prior_ = LinkButton(this);
    nextHeading_ = WhiteLabel(this);
    nextHeading_->setText(QStringLiteral("Next step"));
    next_ = LinkButton(this);

    layout->addWidget(step_);
    layout->addWidget(current_);
    layout->addStretch(1);
    layout->addWidget(priorHeading_);
    layout->addWidget(prior_);
    layout->addSpacing(12);
    layout->addWidget(nextHeading_);
    layout->addWidget(next_);

    connect(prior_, &QPushButton::clicked, wizard_, &WizardControl::SelectPriorPage);
    connect(next_, &QPushButton::clicked, wizard_, &WizardControl::SelectNextPage);
}

QString WizardRouteMap::StepText() const {
    return step_->text();
}

// Reads everything afresh from the wizard and keeps no copy, so it must be called after a change
// of the active page, the page list or an enabled flag. Without an active page both texts are
// empty and both links are hidden, each together with its heading.
void WizardRouteMap::Refresh() {
    const WizardPage* active = wizard_->ActivePage();
    step_->setText(
        active ? QString::asprintf("Step %d of %d", wizard_->ActiveStep(), wizard_->StepCount())
               : QString());
    current_->setText(active ? active->Caption() : QString());
    const WizardPage* prior = wizard_->FindPriorPage();
    const WizardPage* next = wizard_->FindNextPage();
    // A caption holds no mnemonic: show "&" as itself.
    prior_->setText(prior ? QString(prior->Caption()).replace(u'&', QStringLiteral("&&"))
                          : QString());
    next_->setText(next ? QString(next->Caption()).replace(u'&', QStringLiteral("&&")) : QString());
    priorHeading_->setVisible(prior != nullptr);
    prior_->setVisible(prior != nullptr);
    nextHeading_->setVisible(next != nullptr);
    next_->setVisible(next != nullptr);
}

WizardControl::WizardControl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    routeMap_ = new WizardRouteMap(this);
    stack_ = new QStackedWidget(this);
    top->addWidget(routeMap_);
    top->addWidget(stack_, 1);
    layout->addLayout(top, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ButtonBar"));
    bar->setFixedHeight(kButtonBarHeight);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(8, 0, 8, 0);
    start_ = new QPushButton(QStringLiteral("To &Start Page"), bar);
    last_ = new QPushButton(QStringLiteral("To &Last Page"), bar);
    back_ = new QPushButton(QStringLiteral("< &Back"), bar);
    next_ = new QPushButton(QString::fromLatin1(kNextCaption), bar);
    finish_ = new QPushButton(QStringLiteral("&Close"), bar);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), bar);
    help_ = new QPushButton(QStringLiteral("&Help"), bar);
    buttons->addWidget(help_);
    buttons->addStretch(1);
    for (QPushButton* b : {start_, last_, back_, next_})
        buttons->addWidget(b);
    buttons->addSpacing(8);
    buttons->addWidget(finish_);
    buttons->addWidget(cancel_);
    // UpdateButtons shows and hides Back, Next and Finish only, so Cancel stays hidden until
    // someone shows it through CancelButton().
    for (QPushButton* b : {start_, last_, cancel_, help_})
        b->hide();
    layout->addWidget(bar);

    connect(back_, &QPushButton::clicked, this, &WizardControl::BackPressed);
    connect(next_, &QPushButton::clicked, this, &WizardControl::NextPressed);
    connect(finish_, &QPushButton::clicked, this, &WizardControl::FinishPressed);
    // The handler is looked up at the press, so it can be set at any time after construction;
    // calling an empty std::function would throw.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (OnCancelButtonClick)
            OnCancelButtonClick(this);
    });
}

// The order of the calls is the order of the steps. The stack becomes the page's parent and so
// deletes it; pages_ only points to it. The first enabled page becomes active, which runs its
// OnPage inside this call. For a later page the buttons are still updated, because it may give
// Next a target and raises the step count.
void WizardControl::AddPage(WizardPage* page) {
    page->wizard_ = this;
    pages_.push_back(page);
    stack_->addWidget(page);
    if (!active_ && page->PageEnabled())
        SetActivePage(page);
    else
        UpdateButtons();
}

// Null is accepted because the Find functions return it at either end of the wizard, where a move
// then does nothing.
void WizardControl::SetActivePage(WizardPage* page) {
    if (!page || !page->PageEnabled())
        return;
    active_ = page;
    stack_->setCurrentWidget(page);
    // Captions a page changed on entry belong to that page alone.
    next_->setText(QString::fromLatin1(kNextCaption));
    // Before OnPage, so that what the handler does to the buttons is not overwritten. The page's
    // show flags are read here, so a flag changed in OnPage counts only from the next update.
    UpdateButtons();
    if (page->OnPage)
        page->OnPage(page);
    emit ActivePageChanged();
}

// Testing before marking keeps the active page itself from being returned. With A enabled, B
// disabled and C active, the walk marks C, passes over B and returns A. Without an active page
// nothing is ever marked and the result is nullptr.
WizardPage* WizardControl::FindPriorPage() const {
    bool seen = false;
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        if (seen && (*it)->PageEnabled())
            return *it;
        if (*it == active_)
            seen = true;
    }
    return nullptr;
}

WizardPage* WizardControl::FindNextPage() const {
    bool seen = false;
    for (WizardPage* page : pages_) {
        if (seen && page->PageEnabled())
            return page;
        if (page == active_)
            seen = true;
    }
    return nullptr;
}

void WizardControl::SelectPriorPage() {
    SetActivePage(FindPriorPage());
}

void WizardControl::SelectNextPage() {
    SetActivePage(FindNextPage());
}

// With pages enabled, disabled, enabled and the last one active, the count runs 1, 1, 2 and the
// step is 2, of a StepCount of 2. Without an active page the result is 0.
int WizardControl::ActiveStep() const {
    int step = 0;
    for (WizardPage* page : pages_) {
        if (page->PageEnabled())
            ++step;
        if (page == active_)
            return step;
    }
    return 0;
}

int WizardControl::StepCount() const {
    int n = 0;
    for (WizardPage* page : pages_)
        n += page->PageEnabled() ? 1 : 0;
    return n;
}

void WizardControl::BackPressed() {
    // Remembered because the handler may change active_; the comparison below needs the page the
    // press began on.
    WizardPage* page = active_;
    if (!page)
        return;
    bool stop = false;
    if (page->OnBackButtonClick)
        page->OnBackButtonClick(page, stop);
    // The handler may have moved the wizard itself; then there is no move left.
    if (!stop && active_ == page)
        SelectPriorPage();
}

void WizardControl::NextPressed() {
    WizardPage* page = active_;
    if (!page)
        return;
    bool stop = false;
    if (page->OnNextButtonClick)
        page->OnNextButtonClick(page, stop);
    // If the handler on the first page had already moved to the second, another move here would
    // land on the third.
    if (!stop && active_ == page)
        SelectNextPage();
}

// Only runs the handler: the wizard neither moves nor closes itself, so closing is up to the
// handler, and stop is passed just to fit PressHandler.
void WizardControl::FinishPressed() {
    WizardPage* page = active_;
    if (!page)
        return;
    bool stop = false;
    if (page->OnFinishButtonClick)
        page->OnFinishButtonClick(page, stop);
}

// Visibility follows the active page's flags, while the enabled state follows whether there is a
// page to go to: on the first step Back is shown but greyed out. Testing hasPage first keeps the
// flags from being read through a null active_.
void WizardControl::UpdateButtons() {
    const bool hasPage = active_ != nullptr;
    back_->setVisible(hasPage && active_->showBack);
    next_->setVisible(hasPage && active_->showNext);
    finish_->setVisible(hasPage && active_->showFinish);
    back_->setEnabled(FindPriorPage() != nullptr);
    next_->setEnabled(FindNextPage() != nullptr);
    routeMap_->Refresh();
}
