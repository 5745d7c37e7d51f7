#pragma once

#include <QString>
#include <functional>
#include <memory>

class QPrintPreviewDialog;
class QPrinter;
class QWidget;

// The print preview window: A4, the pages drawn by paint, titled. Not shown yet.
std::unique_ptr<QPrintPreviewDialog> makePrintPreview(QPrinter *printer, const QString &title,
                                                      const std::function<void(QPrinter *)> &paint, QWidget *parent);
