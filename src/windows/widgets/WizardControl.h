#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class WizardControl;

// One page of the wizard: a header (title and subtitle), the caption the
// route map shows, which navigation buttons it offers, and its events.
class WizardPage : public QWidget {
    Q_OBJECT
public:
    // A press handler sets stop to keep the wizard where it is.
    using PressHandler = std::function<void(QObject* sender, bool& stop)>;
    using PageHandler = std::function<void(QObject* sender)>;

    WizardPage(const QString& caption, const QString& title, const QString& subtitle,
               QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetHeader(const QString& title, const QString& subtitle);
    QString HeaderTitle() const;
    QString HeaderSubtitle() const;
    QLabel* TitleLabel() const { return title_; }
    QLabel* SubtitleLabel() const { return subtitle_; }

    // Whether the page takes part in the wizard at all: a disabled page is
    // skipped by every move and not counted as a step.
    void SetPageEnabled(bool on);
    bool PageEnabled() const { return pageEnabled_; }

    bool showBack = true;
    bool showNext = true;
    bool showFinish = true;

    // The area below the header where the page's controls go.
    QWidget* Content() const { return content_; }

    PageHandler OnPage; // the page became the active page
    PressHandler OnBackButtonClick;
    PressHandler OnNextButtonClick;
    PressHandler OnFinishButtonClick;

private:
    QString caption_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* content_;
    bool pageEnabled_ = true;
    WizardControl* wizard_ = nullptr;
    friend class WizardControl;
};

// The step-style route map: "Step %d of %d" over the enabled pages, and links
// to the previous and the next enabled page labelled with their captions.
class WizardRouteMap : public QWidget {
    Q_OBJECT
public:
    explicit WizardRouteMap(WizardControl* wizard);
    void Refresh();
    QString StepText() const;
    QPushButton* PriorLink() const { return prior_; }
    QPushButton* NextLink() const { return next_; }

private:
    WizardControl* wizard_;
    QLabel* step_;
    QLabel* current_;
    QLabel* priorHeading_;
    QLabel* nextHeading_;
    QPushButton* prior_;
    QPushButton* next_;
};

// The wizard: pages in order, the route map on the left, the button bar at
// the bottom. A press runs the active page's handler first and moves only
// when the handler lets it, so a prevented move leaves no trace.
class WizardControl : public QWidget {
    Q_OBJECT
public:
    explicit WizardControl(QWidget* parent = nullptr);

    void AddPage(WizardPage* page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    WizardPage* Page(int i) const { return pages_.at(static_cast<std::size_t>(i)); }
    WizardPage* ActivePage() const { return active_; }
    // Makes page the active page and runs its OnPage; does nothing for a
    // disabled page.
    void SetActivePage(WizardPage* page);
    // The nearest enabled page before or after the active one, or nullptr.
    WizardPage* FindPriorPage() const;
    WizardPage* FindNextPage() const;
    // Moves without running any press handler (the route map's links).
    void SelectPriorPage();
    void SelectNextPage();

    // 1-based step of the active page and the number of steps, counting
    // enabled pages only.
    int ActiveStep() const;
    int StepCount() const;

    QPushButton* BackButton() const { return back_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* FinishButton() const { return finish_; }
    QPushButton* CancelButton() const { return cancel_; }
    WizardRouteMap* RouteMap() const { return routeMap_; }

    static constexpr const char* kNextCaption = "&Next >";

    std::function<void(QObject* sender)> OnCancelButtonClick;

signals:
    void ActivePageChanged();

private:
    void BackPressed();
    void NextPressed();
    void FinishPressed();
    void UpdateButtons();

    std::vector<WizardPage*> pages_;
    WizardPage* active_ = nullptr;
    WizardRouteMap* routeMap_;
    QStackedWidget* stack_;
    QPushButton* start_;
    QPushButton* last_;
    QPushButton* back_;
    QPushButton* next_;
    QPushButton* finish_;
    QPushButton* cancel_;
    QPushButton* help_;
};
