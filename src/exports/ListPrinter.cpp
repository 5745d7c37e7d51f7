/*
 * Lays a ListTable out on a paged device once, then paints it. The Layout constructor measures
 * fonts in device pixels and fixes the column widths. build then stacks the title, subtitle,
 * repeated captions, group headers, rows, group footers and a total into pages, each item with a
 * precomputed height. paint walks those pages, starting a new device page between them, and draws
 * a foot on each page with the print time and "page N of M". writeListPdf sets up an A4, 300 dpi
 * PDF writer on a WholeFile and paints into it through paintList.
 */
#include "ListPrinter.h"

#include "ListFiles.h"
#include "ListTable.h"
#include "data/WholeFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Sizes in points, turned into device pixels by the device's resolution.
constexpr double TitlePt = 14;
constexpr double TextPt = 9;
constexpr double SmallPt = 8;
constexpr double PadPt = 2.5;
constexpr double GapPt = 8;

const QColor GridLine(160, 160, 160);
const QColor CaptionFill(225, 225, 225);
const QColor GroupFill(240, 240, 240);

enum class ItemKind { Title, Subtitle, Captions, Group, Row, Footer, Total };

// group and row index into m_table.groups and its rows, and are -1 where an item has none. The
// height is in device pixels and is fixed by build, so paint only has to stack items.
struct Item {
    ItemKind kind;
    int group = -1;
    int row = -1;
    double height = 0;
};

class Layout {
public:
    Layout(const ListTable &table, QPagedPaintDevice &device) : m_table(table)
    {
        // Pixels per point. At 300 dpi that is about 4.17, so 9 pt text gets a pixel size of about
        // 38.
        m_unit = device.logicalDpiY() / 72.0;
        m_width = device.width();
        m_height = device.height();
        m_text = font(TextPt, false);
        m_bold = font(TextPt, true);
        m_title = font(TitlePt, true);
        m_small = font(SmallPt, false);

        // m_columns maps each printed position to a table column, skipping the grouping column.
        // With groupColumn 1 of 4 columns it is {0, 2, 3}. m_cells is indexed by the same
        // positions.
        for (int c = 0; c < table.columns.size(); ++c) {
            if (c != table.groupColumn)
                m_columns << c;
        }
        const QVector<double> widths = columnWidths();
        double x = 0;
        for (double w : widths) {
            m_cells << QRectF(x, 0, w, 0);
            x += w;
        }
        // Strip kept free at the bottom of every page for the foot line and a gap.
        m_pageFoot = QFontMetricsF(m_small).height() + pt(GapPt);
        build();
    }

    int pageCount() const { return int(m_pages.size()); }

    void paint(QPagedPaintDevice &device, QPainter &painter) const
    {
        for (int page = 0; page < m_pages.size(); ++page) {
            // newPage only runs between pages, so the first page is the one the painter opened
            // with begin.
            if (page > 0)
                device.newPage();
            double y = 0;
            for (const Item &item : m_pages[page]) {
                paintItem(painter, item, y);
                y += item.height;
            }
            painter.setFont(m_small);
            painter.setPen(Qt::black);
            const QRectF foot(0, m_height - QFontMetricsF(m_small).height(), m_width, QFontMetricsF(m_small).height());
            painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, m_printed);
            painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("Страница %1 из %2").arg(page + 1).arg(m_pages.size()));
        }
    }

private:
    double pt(double points) const { return points * m_unit; }

    QFont font(double points, bool bold) const
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        // The pixel size is rounded and never below 1, so a font stays valid at very low
        // resolutions.
        f.setPixelSize(qMax(1, qRound(pt(points))));
        f.setBold(bold);
        return f;
    }

    // Widths by the columns' weights, but wide enough for each caption on one
    // line and for numbers and dates, which must not wrap.
    QVector<double> columnWidths() const
    {
        double weights = 0;
        for (int c : m_columns)
            weights += m_table.columns[c].weight;
        QVector<double> widths;
        QVector<double> least;
        for (int c : m_columns) {
            const ListTable::Column &column = m_table.columns[c];
            // Starts from shares of the page width by weight. If every weight is zero, all widths
            // start at 0 and the minimums decide.
            widths << (weights > 0 ? m_width * column.weight / weights : 0);
            double need = QFontMetricsF(m_bold).horizontalAdvance(column.caption);
            // Text columns may wrap, so they only need room for their caption. Numbers, dates and
            // booleans need room for their widest value on one line.
            if (column.kind != ListTable::Kind::Text) {
                for (const ListTable::Group &g : m_table.groups) {
                    for (const ListTable::Row &row : g.rows)
                        need = qMax(need, QFontMetricsF(m_text).horizontalAdvance(listCellText(column.kind, row.values.value(c))));
                }
            }
            least << need + 2 * pt(PadPt) + 1;
        }
        // Give the narrow columns what they need, taken from the others in proportion.
        double lacking = 0;
        double spare = 0;
        for (int i = 0; i < widths.size(); ++i) {
            if (widths[i] < least[i])
                lacking += least[i] - widths[i];
            else
                spare += widths[i] - least[i];
        }
        // If no column is short, or none has room to spare, the proportional widths stay as they
        // are, even when that leaves columns too narrow.
        if (lacking <= 0 || spare <= 0)
            return widths;
        // The total width is preserved, since lacking times give and spare times take both equal
        // min(lacking, spare). With 30 lacking and 90 spare, the narrow columns get all they need
        // and the wide ones give up a third of their surplus. With 90 lacking and 30 spare, the
        // wide columns shrink to their minimums and the narrow ones get a third of what they lack.
        const double give = qMin(1.0, spare / lacking);
        const double take = qMin(1.0, lacking / spare);
        for (int i = 0; i < widths.size(); ++i) {
            if (widths[i] < least[i])
                widths[i] += (least[i] - widths[i]) * give;
            else
                widths[i] -= (widths[i] - least[i]) * take;
        }
        return widths;
    }

    double textHeight(const QFont &f, const QString &text, double width) const
    {
        // The box is effectively unbounded in height, so wrapped text is measured in full. Empty
        // text is measured as a space, so an empty cell still takes one line.
        const QRectF box = QFontMetricsF(f).boundingRect(QRectF(0, 0, qMax(1.0, width - 2 * pt(PadPt)), 1e9),
                                                         Qt::TextWordWrap, text.isEmpty() ? QStringLiteral(" ") : text);
        return box.height() + 2 * pt(PadPt);
    }

    double rowHeight(const ListTable::Row &row) const
    {
        double h = 0;
        for (int i = 0; i < m_columns.size(); ++i) {
            const int c = m_columns[i];
            h = qMax(h, textHeight(m_text, listCellText(m_table.columns[c].kind, row.values.value(c)), m_cells[i].width()));
        }
        return h;
    }

    double captionsHeight() const
    {
        double h = 0;
        for (int i = 0; i < m_columns.size(); ++i)
            h = qMax(h, textHeight(m_bold, m_table.columns[m_columns[i]].caption, m_cells[i].width()));
        return h;
    }

    void build()
    {
        m_printed = QStringLiteral("Напечатано %1").arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        const double usable = m_height - m_pageFoot;
        const double captions = captionsHeight();
        // Height of one text line, used for group footers and the total.
        const double line = textHeight(m_text, QStringLiteral("0"), m_width);
        QVector<Item> page;
        double y = 0;
        // Closes the current page and starts the next with the captions repeated at the top.
        auto newPage = [&] {
            m_pages << page;
            page.clear();
            page << Item{ItemKind::Captions, -1, -1, captions};
            y = captions;
        };
        auto place = [&](const Item &item, double keepWithNext) {
            // keepWithNext is the first row's height, which is passed when a group header is
            // placed, so a header moves to the next page rather than end a page alone. An item
            // that lands on a page holding only captions is placed even if it is too tall, so an
            // oversized row cannot start endless new pages.
            if (y + item.height + keepWithNext > usable && y > captions + 0.5)
                newPage();
            page << item;
            y += item.height;
        };

        // The title and subtitle appear only on the first page.
        page << Item{ItemKind::Title, -1, -1, textHeight(m_title, m_table.title, m_width)};
        y += page.last().height;
        if (!m_table.subtitle.isEmpty()) {
            page << Item{ItemKind::Subtitle, -1, -1, textHeight(m_text, m_table.subtitle, m_width) + pt(GapPt)};
            y += page.last().height;
        }
        page << Item{ItemKind::Captions, -1, -1, captions};
        y += captions;

        for (int g = 0; g < m_table.groups.size(); ++g) {
            const ListTable::Group &group = m_table.groups[g];
            if (m_table.isGrouped()) {
                const double first = group.rows.isEmpty() ? 0 : rowHeight(group.rows.first());
                place(Item{ItemKind::Group, g, -1, textHeight(m_bold, group.caption, m_width)}, first);
            }
            for (int r = 0; r < group.rows.size(); ++r)
                place(Item{ItemKind::Row, g, r, rowHeight(group.rows[r])}, 0);
            if (m_table.isGrouped())
                place(Item{ItemKind::Footer, g, -1, line}, 0);
        }
        place(Item{ItemKind::Total, -1, -1, line + pt(GapPt)}, 0);
        // The last page is pushed here, so there is always at least one page, even for an empty
        // list.
        m_pages << page;
    }

    void cellBox(QPainter &painter, const QRectF &box, const std::optional<QColor> &fill) const
    {
        if (fill)
            painter.fillRect(box, *fill);
        // The pen is half a point wide, but never thinner than one pixel.
        painter.setPen(QPen(GridLine, qMax(1.0, pt(0.5))));
        painter.drawRect(box);
        painter.setPen(Qt::black);
    }

    QRectF inner(const QRectF &box) const { return box.adjusted(pt(PadPt), pt(PadPt), -pt(PadPt), -pt(PadPt)); }

    void paintItem(QPainter &painter, const Item &item, double y) const
    {
        const QRectF full(0, y, m_width, item.height);
        switch (item.kind) {
        case ItemKind::Title:
            painter.setFont(m_title);
            painter.drawText(inner(full), Qt::AlignLeft | Qt::TextWordWrap, m_table.title);
            return;
        case ItemKind::Subtitle:
            painter.setFont(m_text);
            painter.drawText(inner(full), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_table.subtitle);
            return;
        case ItemKind::Captions:
            painter.setFont(m_bold);
            for (int i = 0; i < m_columns.size(); ++i) {
                const QRectF box(m_cells[i].x(), y, m_cells[i].width(), item.height);
                cellBox(painter, box, CaptionFill);
                painter.drawText(inner(box), Qt::AlignCenter | Qt::TextWordWrap, m_table.columns[m_columns[i]].caption);
            }
            return;
        case ItemKind::Group:
            painter.setFont(m_bold);
            cellBox(painter, full, GroupFill);
            painter.drawText(inner(full), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                             m_table.groups[item.group].caption);
            return;
        case ItemKind::Row: {
            const ListTable::Row &row = m_table.groups[item.group].rows[item.row];
            painter.setFont(m_text);
            for (int i = 0; i < m_columns.size(); ++i) {
                const ListTable::Column &column = m_table.columns[m_columns[i]];
                const QRectF box(m_cells[i].x(), y, m_cells[i].width(), item.height);
                // Rows with no background get no fill, only the grid lines.
                cellBox(painter, box, row.background);
                painter.drawText(inner(box), alignment(column.kind) | Qt::TextWordWrap,
                                 listCellText(column.kind, row.values.value(m_columns[i])));
            }
            return;
        }
        case ItemKind::Footer: {
            painter.setFont(m_text);
            const int count = int(m_table.groups[item.group].rows.size());
            for (int i = 0; i < m_columns.size(); ++i) {
                const QRectF box(m_cells[i].x(), y, m_cells[i].width(), item.height);
                cellBox(painter, box, CaptionFill);
                // The count appears only in the countColumn cell. When countColumn is -1, or is
                // the grouping column that print leaves out, no count is printed.
                if (m_columns[i] == m_table.countColumn)
                    painter.drawText(inner(box), Qt::AlignLeft | Qt::AlignVCenter, QString::number(count));
            }
            return;
        }
        case ItemKind::Total:
            painter.setFont(m_text);
            painter.drawText(inner(full).adjusted(0, pt(GapPt), 0, 0), Qt::AlignLeft | Qt::AlignTop,
                             QStringLiteral("Всего записей: %1").arg(m_table.rowCount()));
            return;
        }
    }

    static Qt::Alignment alignment(ListTable::Kind kind)
    {
        switch (kind) {
        case ListTable::Kind::Integer:
            return Qt::AlignRight | Qt::AlignVCenter;
        case ListTable::Kind::Boolean:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
        }
    }

    const ListTable &m_table;
    double m_unit = 1;
    double m_width = 0;
    double m_height = 0;
    double m_pageFoot = 0;
    QFont m_text, m_bold, m_title, m_small;
    QVector<int> m_columns;
    QVector<QRectF> m_cells;
    QVector<QVector<Item>> m_pages;
    QString m_printed;
};

} // namespace

int paintList(const ListTable &table, QPagedPaintDevice &device)
{
    QPainter painter;
    // If begin fails, an ExportError is thrown and nothing is painted.
    if (!painter.begin(&device))
        throw ExportError(QStringLiteral("Не удалось начать печать."));
    // The layout is built after begin, so it measures the device as opened for painting.
    const Layout layout(table, device);
    layout.paint(device, painter);
    painter.end();
    return layout.pageCount();
}

void writeListPdf(const ListTable &table, const QString &path)
{
    WholeFile file(path);
    file.open();
    {
        QPdfWriter pdf(&file);
        pdf.setTitle(table.title);
        pdf.setCreator(QStringLiteral("Tessivar"));
        pdf.setResolution(300);
        // Margins in millimetres: 15 on the left and 12 on the other sides.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 12, 12),
                                      QPageLayout::Millimeter));
        paintList(table, pdf);
    }
    file.finish();
}
