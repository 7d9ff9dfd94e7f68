#pragma once
#include <QWidget>

class QCheckBox;
class QPushButton;

// The media criteria window: which tag texts make two songs the same.
class TScr_Criteria : public QWidget {
    Q_OBJECT
public:
    explicit TScr_Criteria(QWidget* parent = nullptr);

    QCheckBox* CheckBox1; // "Songname"
    QCheckBox* CheckBox2; // "Artist"
    QCheckBox* CheckBox3; // "Album"
    QCheckBox* CheckBox4; // "Year"
    QCheckBox* CheckBox5; // "Don't use empty strings in result."
    QPushButton* Button1; // "Ok"
    QPushButton* Button2; // "Cancel"

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
};
