#pragma once

class QHBoxLayout;
class QPushButton;

// The OK and Cancel buttons of a dialog, at the right of the row it gives back: OK is the
// default button (Enter presses it), Cancel never takes Enter.
QHBoxLayout* OkCancelRow(QPushButton*& ok, QPushButton*& cancel);
