#pragma once

class QWidget;

// Where secondary windows open. Each one is transient for its owner (the
// window manager keeps it above the owner and moves it along), and lies
// wholly on the screen.

// Centres window on the screen its owner is on (the primary screen without
// an owner).
void CentreOnScreen(QWidget* window, const QWidget* owner);
// Centres window over owner, then shifts it just as far as needed to lie
// wholly on owner's screen.
void PlaceOverOwner(QWidget* window, const QWidget* owner);
// Makes window transient for owner's top-level window; needs both native
// windows, so call it from showEvent or later.
void MakeTransientFor(QWidget* window, const QWidget* owner);
