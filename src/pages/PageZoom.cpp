/*
 * Zooms, fits, rotates and pans a picture widget inside a scroll area. In FitPage mode, the scroll
 * area resizes the widget itself; in FitWidth and Scale modes, apply() sets the widget's size from
 * the picture's logical size. scale() gives the effective scale in any mode, and zoomTo switches
 * to Scale mode while keeping the point under an anchor in place. An event filter on both the
 * viewport and the image handles resizes, Ctrl+wheel zoom and left-button dragging, all sharing
 * the mode, scale and drag fields.
 */
#include "PageZoom.h"

#include "widgets/DbImage.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>

namespace {
// Widgets cannot be larger than this.
constexpr int maxSide = 32000;
}

PageZoom::PageZoom(QScrollArea *area, DbImage *image, QObject *parent)
    : QObject(parent), m_area(area), m_image(image)
{
    m_area->viewport()->installEventFilter(this);
    m_image->installEventFilter(this);
    // The page's size is known once its first picture is decoded.
    connect(m_image, &DbImage::pictureChanged, this, [this] {
        // FitPage needs no resizing, because the scroll area already keeps the widget resizable.
        if (m_mode != Mode::FitPage)
            apply();
    });
}

QSize PageZoom::pictureSize() const
{
    const QSize full = m_image->pictureSize();
    if (!full.isValid())
        return {};
    const double dpr = m_image->devicePixelRatioF();
    // The picture's size is converted to logical pixels, at least 1 each way: 2000 pixels at a
    // ratio of 2 give 1000.
    return QSize(qMax(1, int(full.width() / dpr)), qMax(1, int(full.height() / dpr)));
}

double PageZoom::scale() const
{
    const QSize full = pictureSize();
    if (full.isEmpty())
        return 0;
    if (m_mode == Mode::Scale)
        return m_scale;
    const QSize box = m_image->contentsRect().size();
    // In the fit modes, scale is the contents box over the picture; FitWidth passes a huge height
    // ratio so only width counts. A box 800 wide and a picture 1600 wide give 0.5.
    return std::min(double(box.width()) / full.width(), m_mode == Mode::FitWidth ? 1e9 : double(box.height()) / full.height());
}

void PageZoom::fitPage()
{
    m_mode = Mode::FitPage;
    apply();
}

void PageZoom::fitWidth()
{
    m_mode = Mode::FitWidth;
    apply();
}

void PageZoom::actualSize()
{
    zoomTo(1.0, m_area->viewport()->rect().center());
}

void PageZoom::zoomIn()
{
    const double now = scale();
    // A scale of 0 means no picture is decoded, so there is nothing to zoom.
    if (now > 0)
        zoomTo(now * step, m_area->viewport()->rect().center());
}

void PageZoom::zoomOut()
{
    const double now = scale();
    if (now > 0)
        zoomTo(now / step, m_area->viewport()->rect().center());
}

void PageZoom::zoomTo(double newScale, const QPoint &anchor)
{
    const double old = scale();
    // The content point under the anchor is read before apply() changes the widget's size.
    const QPoint contentAt(m_area->horizontalScrollBar()->value() + anchor.x(),
                           m_area->verticalScrollBar()->value() + anchor.y());
    m_mode = Mode::Scale;
    m_scale = std::clamp(newScale, minScale, maxScale);
    apply();
    // Scrolling keeps that point under the anchor: scroll 100 and anchor 200 give content 300;
    // doubling the scale moves it to 600, so the scroll becomes 400.
    if (old > 0) {
        const double ratio = m_scale / old;
        m_area->horizontalScrollBar()->setValue(int(std::lround(contentAt.x() * ratio)) - anchor.x());
        m_area->verticalScrollBar()->setValue(int(std::lround(contentAt.y() * ratio)) - anchor.y());
    }
}

void PageZoom::rotate()
{
    m_image->setViewRotation(m_image->viewRotation() + 1);
    apply();
}

// Sizes the picture widget for the mode; the scroll area does the rest.
void PageZoom::apply()
{
    const QSize full = pictureSize();
    if (m_mode == Mode::FitPage || full.isEmpty()) {
        // The widget follows the viewport, and its minimum is cleared so it can shrink.
        m_area->setWidgetResizable(true);
        m_image->setMinimumSize(0, 0);
        return;
    }
    const QMargins frame = m_image->contentsMargins();
    QSize size;
    if (m_mode == Mode::FitWidth) {
        int width = m_area->viewport()->width();
        int height = int(std::lround(double(width - frame.left() - frame.right()) * full.height() / full.width()));
        // A height that overflows will bring up the vertical bar and narrow the viewport, so the
        // width is reduced by the bar's extent beforehand and the height is recomputed.
        if (height > m_area->viewport()->height() && m_area->verticalScrollBar()->isHidden()) {
            width -= m_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            height = int(std::lround(double(width - frame.left() - frame.right()) * full.height() / full.width()));
        }
        size = QSize(width, height + frame.top() + frame.bottom());
    } else {
        size = QSize(int(std::lround(full.width() * m_scale)) + frame.left() + frame.right(),
                     int(std::lround(full.height() * m_scale)) + frame.top() + frame.bottom());
    }
    size = size.boundedTo(QSize(maxSide, maxSide));
    // Turned off so the scroll area keeps the size set here instead of stretching the widget.
    m_area->setWidgetResizable(false);
    m_image->setMinimumSize(0, 0);
    m_image->resize(size);
}

bool PageZoom::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area->viewport()) {
        if (event->type() == QEvent::Resize && m_mode == Mode::FitWidth)
            apply();
        if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // One wheel notch is 120 units, so one notch up multiplies by step and one notch
                // down divides by it.
                const double steps = wheel->angleDelta().y() / 120.0;
                const double now = scale();
                if (now > 0 && steps != 0)
                    zoomTo(now * std::pow(step, steps), wheel->position().toPoint());
                // The event is consumed so the scroll area does not also scroll.
                return true;
            }
        }
        return false;
    }
    if (watched == m_image) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                // Global positions are used because the image moves under the cursor as it
                // scrolls; each move is measured from the press point and the scroll values saved
                // then.
                m_dragFrom = mouse->globalPosition().toPoint();
                m_scrollFrom = QPoint(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value());
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                const QPoint moved = static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_dragFrom;
                m_area->horizontalScrollBar()->setValue(m_scrollFrom.x() - moved.x());
                m_area->verticalScrollBar()->setValue(m_scrollFrom.y() - moved.y());
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        case QEvent::Wheel:
            // Ctrl+wheel over the picture zooms too: hand it to the viewport's handling.
            if (static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier) {
                auto *wheel = static_cast<QWheelEvent *>(event);
                const double steps = wheel->angleDelta().y() / 120.0;
                const double now = scale();
                // The position is mapped from image coordinates to the viewport, since zoomTo
                // measures its anchor from the viewport.
                const QPoint at = m_image->mapTo(m_area->viewport(), wheel->position().toPoint());
                if (now > 0 && steps != 0)
                    zoomTo(now * std::pow(step, steps), at);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}
