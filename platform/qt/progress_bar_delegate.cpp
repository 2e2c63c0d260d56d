#include "platform/qt/progress_bar_delegate.h"

#include <QApplication>
#include <QPainter>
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
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

int ProgressBarDelegate::column_width(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(QStringLiteral("100.00%")) + 20;  // the bar's frame and the cell's margins
}

}  // namespace platform
