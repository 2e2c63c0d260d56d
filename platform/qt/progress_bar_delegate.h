#pragma once
// Draws a list cell whose text is a percentage ("13.20%") as a progress bar carrying that
// same text; the cell's text itself stays as it is.

#include <QStyledItemDelegate>

namespace platform {

class ProgressBarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width a column needs to show "100.00%" on its bar uncut.
    static int column_width(const QFontMetrics& metrics);
};

}  // namespace platform
