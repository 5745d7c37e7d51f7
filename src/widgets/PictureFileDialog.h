#pragma once

#include "picture/PagePicture.h"

#include <QFileDialog>
#include <QFrame>
#include <QString>

class PictureLoader;
class QLabel;

// The picture of a file, drawn by the page-picture pipeline on a worker thread:
// the selected file's preview in the open-picture dialog.
class PicturePreview : public QFrame {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget *parent = nullptr);

    void showFile(const QString &path);
    QImage image() const { return m_image; }
    QString failure() const { return m_failure; }
    bool isDecoding() const;
    QSize sizeHint() const override { return QSize(220, 300); }

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ready(quint64 ticket, const DecodedPicture &picture);

    PictureLoader *m_loader;
    quint64 m_ticket = 0;
    QImage m_image;
    QString m_failure;
    QSize m_fullSize;
};

// A file-open dialog (Qt's own, so that it can hold the preview) with the picture
// of the selected file beside the list.
class PictureFileDialog : public QFileDialog {
    Q_OBJECT
public:
    PictureFileDialog(QWidget *parent, const QString &filter);

    PicturePreview *preview() const { return m_preview; }

    // Runs the dialog; the chosen path, or empty when cancelled.
    static QString choose(QWidget *parent, const QString &filter);
    // The same with several files chosen at once; empty when cancelled.
    static QStringList chooseSeveral(QWidget *parent, const QString &filter);

private:
    PicturePreview *m_preview;
};
