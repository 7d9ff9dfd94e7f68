#pragma once
#include <QDialog>
#include <QPageLayout>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QPrinter;
class QPushButton;

// The printer setup dialog: which printer to use, and through "Properties..."
// its paper and orientation. Nothing changes on the printer until OK.
class TPrinterSetupDialog : public QDialog {
public:
    TPrinterSetupDialog(QPrinter& printer, const QStringList& printers,
                        const QString& defaultPrinter, QWidget* parent = nullptr);

    QComboBox* cbPrinter;
    QPushButton* btnProperties;
    QDialogButtonBox* Buttons;

    void accept() override;
    void reject() override;

private:
    void PropertiesClick();

    QPrinter& printer_;
    QString savedName_;
    QPageLayout savedLayout_;
};
