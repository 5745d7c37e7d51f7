#pragma once

#include <QString>

class QPagedPaintDevice;
struct ListTable;

// Paints a list on the pages of a printer or a PDF writer: the title and
// subtitle on the first page, the column captions at the top of every page,
// each group under its caption with its count in a footer, every row on its
// own colour, and "Страница N из M" at the foot of every page. A group's
// caption never stays alone at the bottom of a page. Returns the page count.
int paintList(const ListTable &table, QPagedPaintDevice &device);

// The list as an A4 PDF file. Throws ExportError when it cannot be written.
void writeListPdf(const ListTable &table, const QString &path);
