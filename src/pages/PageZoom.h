#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>

class DbImage;
class QScrollArea;

// The viewer's zoom: fit page, fit width, a scale (100 % is one stored pixel per
// screen pixel), Ctrl+wheel around the pointer, panning by dragging and turning the
// view by quarters. It sizes the picture widget inside the scroll area; the picture
// itself is decoded by the widget at whatever size that gives.
class PageZoom : public QObject {
    Q_OBJECT
public:
    enum class Mode { FitPage, FitWidth, Scale };

    PageZoom(QScrollArea *area, DbImage *image, QObject *parent = nullptr);

    void fitPage();
    void fitWidth();
    void actualSize();
    void zoomIn();
    void zoomOut();
    void zoomTo(double scale, const QPoint &anchor);   // anchor: a point of the viewport kept still
    void rotate();

    Mode mode() const { return m_mode; }
    double scale() const;   // stored pixels to screen pixels as shown now; 0 until the size is known

    static constexpr double minScale = 0.05;
    static constexpr double maxScale = 4.0;
    static constexpr double step = 1.25;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();
    QSize pictureSize() const;   // in screen (logical) pixels at 100 %

    QScrollArea *m_area;
    DbImage *m_image;
    Mode m_mode = Mode::FitPage;
    double m_scale = 1.0;
    bool m_dragging = false;
    QPoint m_dragFrom;
    QPoint m_scrollFrom;
};
