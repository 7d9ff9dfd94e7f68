#pragma once
#include <QStringList>
#include <QWidget>

class QImage;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
namespace platform {
class ClassesRoot;
}

// The profiles window: the registered file types that belong to no category,
// each with its description and a check box, under a profile name. Built
// when it is created; no visible control shows it.
class TScr_Profielen : public QWidget {
    Q_OBJECT
public:
    explicit TScr_Profielen(const platform::ClassesRoot& root, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QTreeWidget* ListView;
    QLabel* DefaultImage;
    QPushButton* Button2; // "OK"
    QPushButton* Button3; // "Cancel"
    QStatusBar* StatusBar1;

    void FormCreate(QObject* Sender);
    void EnumRegKey();
    void GetAssocAppInfo();
    void GetDescStrings();
    void GetIcons();
    int RegistryIconExtraction(const QString& extension) const;
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);

    // The row captions, top to bottom.
    QStringList Rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const platform::ClassesRoot& root_;
    QStringList AssocList;
    QStringList DescList;
};
