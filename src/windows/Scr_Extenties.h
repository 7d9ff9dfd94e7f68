#pragma once
// The catalogue entry is the engine's own: the search reads it as it is.
#include "platform/ExtRec.h"

#include <QWidget>
#include <string>
#include <vector>

class QPushButton;
class SortedListBox;
namespace platform {
class ClassesRoot;
}

// The file-type category window. Its creation builds the catalogue of
// extensions by category; showing it offers the categories as a check list,
// and hiding it hands the ticked ones to the wizard's Filetypes page.
class TScr_Extentie : public QWidget {
    Q_OBJECT
public:
    explicit TScr_Extentie(const platform::ClassesRoot& root, QWidget* parent = nullptr);

    // The catalogue, sorted by category (bytes, case respected). Built once
    // at creation; the search reads it directly, in this order.
    std::vector<ext_Rec> ExtRecList;

    SortedListBox* extlijst;
    QPushButton* JvButton3; // "&Close"
    QPushButton* JvButton1; // "&Add", never visible

    void FormCreate(QObject* Sender);
    void enumregkey();
    void FormHide(QObject* Sender);
    void JvButton3Click(QObject* Sender);
    void JvButton1Click(QObject* Sender);

    // The ticked categories, first to last.
    QStringList Ticked() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const platform::ClassesRoot& root_;
};
