/*
 * Keeps a number within a range and in step with a line edit. The arrows and Enter all go through
 * Step, which reads the text, moves, stores the value through SetPosition and emits Click;
 * SetPosition alone emits no Click.
 */
#include "windows/preview/UpDown.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

TUpDown::TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(position) {
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    // With a validator set, returnPressed comes only for acceptable text, so Enter on other text
    // does not reach Step.
    associate_->setValidator(new QIntValidator(min, max, associate_));
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(associate_, &QLineEdit::returnPressed, this, [this] { Step(0); });
    SetPosition(position);
}

void TUpDown::SetPosition(int value) {
    position_ = std::clamp(value, min_, max_);
    associate_->setText(QString::number(position_));
}

void TUpDown::Step(int delta) {
    bool ok = false;
    const int typed = associate_->text().toInt(&ok);
    // Text that is no int falls back to the last position. The sum is made in long long, so
    // stepping from the largest int cannot overflow before the clamp.
    const long long base = ok ? typed : position_;
    SetPosition(static_cast<int>(std::clamp<long long>(base + delta, min_, max_)));
    emit Click();
}
