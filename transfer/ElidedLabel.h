#pragma once
// A one-line label for texts of any length (paths, file names): it asks for
// room for a long line whatever its text, shrinks to a few dozen characters,
// and shows what does not fit elided in the middle, with the whole text as
// its tool tip. text() is always the whole text.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setText(const QString &text);
    // The text as drawn at the label's present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
