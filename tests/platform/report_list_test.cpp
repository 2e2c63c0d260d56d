// A cell whose text the column cuts shows it whole as a tooltip; a cell that fits shows none.

#include "platform/qt/qt_text.h"
#include "platform/qt/ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

namespace {

TEST(ReportList, ACutTextShowsWholeAsATooltip) {
    platform::ReportList list;
    list.setColumnCount(2);
    list.setColumnWidth(0, 200);
    // At 60 pixels, column 1 is meant to be too narrow for row 0's eight-character text but wide
    // enough for row 1's two-character text.
    list.setColumnWidth(1, 60);
    list.resize(300, 120);
    list.show();
    const QString cut = QStringLiteral("远程任务已不存在");
    list.insert_item(0, platform::from_qstring(QStringLiteral("a.bin")));
    list.set_cell_text(0, 1, platform::from_qstring(cut));
    list.insert_item(1, platform::from_qstring(QStringLiteral("b.bin")));
    list.set_cell_text(1, 1, platform::from_qstring(QStringLiteral("暂停")));
    // cell_text_cut compares the text with the column width. A row that does not exist answers
    // false rather than failing.
    EXPECT_TRUE(list.cell_text_cut(0, 1));
    EXPECT_FALSE(list.cell_text_cut(1, 1));
    EXPECT_FALSE(list.cell_text_cut(0, 0));
    EXPECT_FALSE(list.cell_text_cut(5, 1)) << "no such row";

    auto hover = [&](int row, int column) {
        QToolTip::hideText();  // it fades out: wait until it is gone
        QElapsedTimer waited;
        waited.start();
        while (QToolTip::isVisible() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The row's centre gives the vertical position. The horizontal position is 10 pixels into
        // the column's section in viewport coordinates, and the event also carries the global
        // point, as a real hover would.
        const QPoint at = list.visualItemRect(list.topLevelItem(row)).center();
        const QPoint in_cell(list.header()->sectionViewportPosition(column) + 10, at.y());
        QHelpEvent help(QEvent::ToolTip, in_cell, list.viewport()->mapToGlobal(in_cell));
        QApplication::sendEvent(list.viewport(), &help);
        // An empty string stands for "no tooltip shown", so a cell that fits and a cell without a
        // tooltip compare alike.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(0, 1), cut);
    EXPECT_EQ(hover(1, 1), QString());
    EXPECT_EQ(hover(0, 0), QString());
}

}  // namespace
