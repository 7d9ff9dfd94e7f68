#pragma once
#include <QDialog>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

class CreditsPanel;
class QLabel;
class QFrame;
class QPushButton;

// The program's version as "major.minor"; "1.0" when the program carries no
// version.
QString VersionTextOf(const std::optional<std::pair<int, int>>& version);
// The version of this build, worked out once.
const QString& VersionText();
// Bytes of physical memory as whole kilobytes with the locale's thousands
// separator and up to two decimals ("524,288").
QString KilobyteText(std::uint64_t bytes, const QLocale& locale);
// The machine's physical memory in bytes (0 when it cannot be told).
std::uint64_t PhysicalMemoryBytes();

// The About window.
class TSrc_About : public QDialog {
    Q_OBJECT
public:
    explicit TSrc_About(QWidget* parent = nullptr);

    QLabel* Image1;
    CreditsPanel* SecretPanel;
    QLabel* Label1;
    QLabel* VersionLabel;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label2;
    QFrame* Shape1;
    QLabel* FreeMem;
    QPushButton* Button1;

    void FormCreate(QObject* Sender);
    void Image1DblClick(QObject* Sender);
    // Fills the memory line for this many bytes in this locale.
    void ShowMemory(std::uint64_t bytes, const QLocale& locale);

public slots:
    // Escape closes the window as OK does.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
