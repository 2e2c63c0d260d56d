// The progress bar's text stays readable wherever the fill reaches: every character of it
// is drawn, over the fill and beside it.

#include "platform/qt/progress_bar_delegate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTreeView>

namespace {

// The cell drawn alone, `width` wide, showing `text`.
QImage draw_cell(const QString& text, int width) {
    QTreeView view;
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), text);
    view.setModel(&model);
    platform::ProgressBarDelegate delegate;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = QRect(0, 0, width, 22);
    option.state = QStyle::State_Enabled;
    QImage image(width, 22, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

// Pixels dark enough to be text.
int text_pixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) dark += image.pixelColor(x, y).lightness() < 60 ? 1 : 0;
    }
    return dark;
}

// The same text written plainly, black on white.
QImage plain_text(const QString& text, int width) {
    QImage image(width, 22, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(QTreeView().font());
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

TEST(ProgressBarDelegate, TheTextReadsOverTheFillAndBesideIt) {
    const int width = platform::ProgressBarDelegate::column_width(QTreeView().fontMetrics());
    for (const char* text : {"0.00%", "23.45%", "50.00%", "77.70%", "99.99%", "100.00%"}) {
        const int written = text_pixels(plain_text(text, width));
        ASSERT_GT(written, 20) << text;
        EXPECT_GE(text_pixels(draw_cell(text, width)), written * 8 / 10) << text << ": characters lost under the fill";
    }
}

}  // namespace
