#pragma once

#include "picture/PagePicture.h"

#include <QByteArray>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>

class DataSource;
class Dataset;
class PictureLoader;

// Shows the picture stored in a blob field of the data source's current row.
// The picture is fitted to the box keeping its aspect ratio, centred. It is decoded
// on a worker thread at the size of the box, so a page never holds up the window;
// bytes that cannot be shown give a placeholder with the reason.
class DbImage : public QFrame {
    Q_OBJECT
public:
    explicit DbImage(QWidget *parent = nullptr);
    ~DbImage() override;

    void setDataSource(DataSource *source, const QString &field);
    DataSource *dataSource() const;
    QString field() const;
    // Kept for the small picture's settings: every box now decodes at about its size.
    void setReducedDecoding(bool reduced);
    bool reducedDecoding() const;
    // Clockwise quarter turns of the view; the stored bytes never change.
    void setViewRotation(int quarterTurns);
    int viewRotation() const;

    QImage image() const;       // what is shown now; null while decoding, or when it cannot be shown
    QString failure() const;    // the placeholder's reason; empty when shown or empty
    QSize pictureSize() const;  // the page's full size as shown (orientation, rotation); invalid until known
    QByteArray bytes() const;   // the field's bytes as stored
    bool isDecoding() const;
    // Lets events run until the picture for the current bytes and box is ready.
    bool waitForPicture(int timeoutMs = 5000);
    QSize sizeHint() const override;

    // What a screen reader hears after the picture's name: which page of which
    // document is on view («страница 2 из 5, документ 57»). Readers are told
    // when it changes. The picture's interface also offers the press action of a click.
    void setSpokenPlace(const QString &place);
    QString spokenPlace() const;

    // Decodes bytes synchronously within the pipeline's bounds; a valid target asks
    // for a reduced decoding that fits it.
    static QImage decode(const QByteArray &bytes, const QSize &fitInto = QSize());

Q_SIGNALS:
    // A left click, or Enter or Space while the picture has the focus.
    void clicked();
    void pictureChanged();   // a decoded picture or a placeholder replaced what was shown

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rebind();
    void reload();
    void requestIfNeeded();
    void pictureReady(quint64 ticket, const DecodedPicture &picture);
    QSize targetSize() const;
    void paintPlaceholder(QPainter &painter);

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QString m_field;
    PictureLoader *m_loader;
    bool m_reduced = false;
    bool m_pressed = false;
    QPoint m_pressedAt;
    int m_quarterTurns = 0;
    QByteArray m_bytes;
    bool m_onRow = false;
    QImage m_image;
    QString m_failure;
    QSize m_fullSize;
    quint64 m_ticket = 0;
    QSize m_requestedFor;       // the box the current or pending picture was asked for
    int m_requestedTurns = 0;
    bool m_requested = false;
    QString m_spokenPlace;
};
