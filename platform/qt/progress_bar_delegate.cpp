#include "platform/qt/progress_bar_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace platform {

void ProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    bool is_number = false;
    const double percent = text.endsWith('%') ? text.chopped(1).toDouble(&is_number) : 0.0;
    if (!is_number) {  // an empty cell before the first tick, or any other text
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);  // selection
    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.state = option.state | QStyle::State_Horizontal;
    bar.rect = option.rect.adjusted(1, 2, -1, -2);
    bar.minimum = 0;
    bar.maximum = 10000;
    bar.progress = static_cast<int>(std::clamp(percent * 100.0, 0.0, 10000.0));
    bar.textVisible = false;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);

    // The style's own label changes colour where the fill ends and loses the digit that
    // straddles it; dark text ringed in the base colour reads the same over fill and groove.
    const QFont font = option.widget != nullptr ? option.widget->font() : QApplication::font();
    const QFontMetrics metrics(font);
    QPainterPath path;
    const QPointF start(bar.rect.center().x() + 1 - metrics.horizontalAdvance(text) / 2.0,
                        bar.rect.center().y() + 1 + (metrics.ascent() - metrics.descent()) / 2.0);
    path.addText(start, font, text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->strokePath(path, QPen(option.palette.color(QPalette::Base), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->fillPath(path, option.palette.color(QPalette::Text));
    painter->restore();
}

int ProgressBarDelegate::column_width(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QStringLiteral("100.00%")) + 20;  // the bar's frame and the cell's margins
}

}  // namespace platform
