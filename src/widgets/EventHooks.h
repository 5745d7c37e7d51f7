#pragma once

#include <QChar>
#include <functional>

class QWidget;

// Key-press handlers get every typed character, Enter as '\r' (character code
// 13); the key then goes on to the widget unchanged. A disabled widget takes
// no keys.
void onKeyPress(QWidget *widget, std::function<void(QChar)> handler);

// Click handlers of text and date boxes: a left-button press anywhere in the
// enabled widget, inner line edit included. Both enter their handler through
// runHandler.
void onClick(QWidget *widget, std::function<void()> handler);
